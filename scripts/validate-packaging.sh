#!/usr/bin/env bash
# Checks the Debian package as a user's system, and a Debian maintainer, would receive it. Builds
# the package twice from the commit, in Release as it ships, in two folders one after the other,
# and requires the two .deb files to be the same bytes. Then, on the package itself: lintian,
# the hardening flags against dpkg-buildflags, the freedesktop validators over the desktop entry
# and the AppStream metainfo, the file list, the dependencies, the changelog, the licence and the
# man pages, and the man page against the glossary, the options and the environment variables
# the program reads. A validator that has anything to say fails the check, unless the remark is
# named below with why it can't be mended.
#
#   scripts/validate-packaging.sh [BUILD_DIR]     (default: build)
#
# BUILD_DIR is a configured tree: its build settings (title, homepage) are the package's, and the
# package is built into BUILD_DIR/package.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "FAIL $build is not a configured build directory" >&2
    exit 2
fi
build=$(cd "$build" && pwd -P)
icon_sizes=(16 24 32 48 64 128 256)

need_package() { # command debian-package
    command -v "$1" >/dev/null && return
    echo "     $1 not found; installing $2"
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y "$2" >/dev/null
}
need_package desktop-file-validate desktop-file-utils
need_package appstreamcli appstream
need_package man man-db
need_package lintian lintian
need_package dpkg-parsechangelog dpkg-dev

failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
indent() { sed 's/^/     /'; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root

# ---------------------------------------------------------------------------------------------
# The package, twice.

# Every time in the package is the commit's, and rcc stamps the embedded resources with it too.
if epoch=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
    export SOURCE_DATE_EPOCH=$epoch
fi
settings=()
for var in OSTREL_TITLE OSTREL_MAKER_URL OSTREL_SCREENSHOT_URL; do
    value=$(cache_value "$var" "$build")
    [ -n "$value" ] && settings+=("-D$var=$value")
done

# cpack gives the members of the .deb the modes of the umask, so it packs under 0022, the umask
# dpkg-buildpackage sets; the build before it may have any.
package_build() { # folder log
    cmake -S "$repo" -B "$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DOSTREL_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${settings[@]}" >"$2" 2>&1 \
        && cmake --build "$1" -j"$(nproc)" >>"$2" 2>&1 \
        && (cd "$1" && umask 0022 && cpack -G DEB) >>"$2" 2>&1 \
        && sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$2" | tail -n 1
}

first=$build/package
rm -rf "$first"
deb=$(package_build "$first" "$stage/first.log")
if [ -n "$deb" ] && [ -f "$deb" ]; then
    pass "Release build and cpack -G DEB: ${deb#"$build"/}"
else
    fail "Release build and cpack -G DEB in ${first#"$build"/}"
    tail -n 40 "$stage/first.log" | indent
    echo "packaging: $failures check(s) failed"
    exit 1
fi

# The second build runs later, in a folder of another name and depth, and compiles and installs
# under a tighter umask: none of that may reach the package.
second=$stage/elsewhere/a-second-build
again=$( (umask 0027 && package_build "$second" "$stage/second.log"))
if [ -z "$again" ] || [ ! -f "$again" ]; then
    fail "second Release build and cpack -G DEB"
    tail -n 40 "$stage/second.log" | indent
elif cmp -s "$deb" "$again"; then
    pass "two builds of $(git -C "$repo" log -1 --format=%h 2>/dev/null || echo the tree) in different folders give the same bytes ($(sha256sum <"$deb" | cut -c1-16)…)"
else
    fail "two builds of one commit in different folders differ"
    dpkg-deb -R "$deb" "$stage/deb-a" && dpkg-deb -R "$again" "$stage/deb-b"
    diff -r "$stage/deb-a" "$stage/deb-b" | indent
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | indent
    diff <(ar tv "$deb") <(ar tv "$again") | indent
fi

# ---------------------------------------------------------------------------------------------
# Lintian, as a Debian maintainer runs it. No tag is left over: an informational one that could
# not be mended would be named here, tag and reason, and is then only reported:
declare -A accepted_tags=()
# Overridden tags (packaging/lintian/ostrel-terminal, each with its reason) are shown too.
lintian -I -E --pedantic --show-overrides "$deb" >"$stage/lintian.log" 2>"$stage/lintian.err"
lintian_rc=$?
grep -vE '^(N:.*)?$' "$stage/lintian.log" >"$stage/lintian.tags"
unexpected=0
while read -r level _ tag rest; do
    case $level in
        O:) echo "     overridden: $tag $rest" ;;
        I: | P: | X: | C:)
            if [ -n "${accepted_tags[$tag]:-}" ]; then
                echo "     $level $tag $rest (${accepted_tags[$tag]})"
            else
                unexpected=$((unexpected + 1))
            fi
            ;;
        *) unexpected=$((unexpected + 1)) ;;
    esac
done <"$stage/lintian.tags"
if [ "$unexpected" -eq 0 ] && [ "$lintian_rc" -eq 0 ]; then
    pass "lintian -I -E --pedantic: no error, no warning, no unnamed tag"
else
    fail "lintian -I -E --pedantic"
    indent <"$stage/lintian.tags"
    grep -v 'root privileges' "$stage/lintian.err" | indent
fi

# The hardening lintian looks for in the binaries, checked at its source: every flag that
# dpkg-buildflags gives for it is in each compile and in the link of the Release build.
hardening=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
hardening+=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
missing=()
for flag in $hardening; do
    case $flag in -g | -O2 | -ffile-prefix-map=*) continue ;; esac
    grep '"command"' "$first/compile_commands.json" | grep -qvF -- " $flag " && missing+=("$flag")
done
link=$first/app/CMakeFiles/ostrel-terminal.dir/link.txt
ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
for flag in $ldflags; do
    grep -qE -- "-Wl,([^ ]*,)?${flag#-Wl,}(,| |$)" "$link" || missing+=("$flag")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "every compile and the link have dpkg-buildflags' hardening:$(tr -s ' ' <<<" $hardening" \
        | sed 's/ -g / /; s/ -O2 / /; s/ -ffile-prefix-map=[^ ]*//') $ldflags"
else
    fail "the Release build lacks these hardening flags in some compile or its link: ${missing[*]}"
fi

# ---------------------------------------------------------------------------------------------
# What the package installs, unpacked as dpkg would.

dpkg-deb -x "$deb" "$root"
# The app id is made by the build from the homepage; the one metainfo file is named after it.
app_id=$(cd "$root/usr/share/metainfo" 2>/dev/null && ls -- *.metainfo.xml | head -n 1)
app_id=${app_id%.metainfo.xml}

# The files every installation must carry, relative to the root.
expected=(
    usr/bin/ostrel-terminal
    usr/bin/ostrel-board
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    usr/share/icons/hicolor/scalable/apps/ostrel-terminal.svg
    usr/share/man/man1/ostrel-terminal.1.gz
    usr/share/man/man1/ostrel-board.1.gz
    usr/share/doc/ostrel-terminal/copyright
    usr/share/doc/ostrel-terminal/changelog.Debian.gz
)
for n in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${n}x${n}/apps/ostrel-terminal.png")
done
missing=()
for f in "${expected[@]}"; do
    [ -e "$root/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "package holds all ${#expected[@]} expected files"
else
    fail "package lacks: ${missing[*]}"
fi

# A validator's verdict, and any remark it makes: from appstreamcli a line such as
# "I: id:3: tag" (info) or "P: ..." (pedantic), from desktop-file-validate any line at all.
silent_pass() { # verdict log-file remark-pattern what
    if [ "$1" = ok ] && ! grep -qE "$3" "$2"; then
        pass "$4"
    else
        fail "$4"
    fi
    indent <"$2"
}

desktop=$root/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
    verdict=ok
    desktop-file-validate "$desktop" >"$stage/desktop.log" 2>&1 || verdict=failed
    silent_pass "$verdict" "$stage/desktop.log" . "desktop-file-validate $app_id.desktop"
    # The launcher's second way in: the program with the virtual board as COM1.
    if grep -qx 'Actions=virtual-board;' "$desktop" \
        && grep -qx 'Exec=ostrel-terminal --virtual-board' "$desktop" \
        && grep -qx 'Name=用虚拟开发板试用' "$desktop"; then
        pass "desktop entry offers 用虚拟开发板试用 (ostrel-terminal --virtual-board)"
    else
        fail "desktop entry lacks the action 用虚拟开发板试用 running ostrel-terminal --virtual-board"
    fi
else
    fail "desktop-file-validate: no desktop entry installed"
fi

# The app id is the homepage's domain reversed. While the homepage is an invented address under
# a top-level domain reserved for examples (RFC 2606: .example, .test, .invalid, .localhost),
# AppStream, which knows only the delegated top-level domains, doubts the id is reverse DNS; that
# one remark is named here and goes once the maker's real address is set.
appstream_accepted='a^'
case ${app_id%%.*} in
    example | test | invalid | localhost)
        appstream_accepted="^[[:space:]]*I: $app_id:[0-9]+: cid-maybe-not-rdns $app_id\$"
        ;;
esac
appstream_check() { # log what
    grep -E "$appstream_accepted" "$1" | sed 's/$/   (an invented homepage under a reserved domain)/' \
        | indent
    grep -vE "$appstream_accepted" "$1" >"$1.rest"
    silent_pass "$verdict" "$1.rest" '^[[:space:]]*[EWIP]: ' "$2"
}
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    verdict=ok
    appstreamcli validate --pedantic --no-net "$metainfo" >"$stage/metainfo.log" 2>&1 \
        || verdict=failed
    appstream_check "$stage/metainfo.log" "appstreamcli validate --pedantic $app_id.metainfo.xml"
    # The tree check also follows the launchable to the desktop entry and looks for the icon.
    verdict=ok
    appstreamcli validate-tree --pedantic --no-net "$root" >"$stage/tree.log" 2>&1 \
        || verdict=failed
    appstream_check "$stage/tree.log" "appstreamcli validate-tree --pedantic of the package's tree"
    if grep -q '<project_license>MIT</project_license>' "$metainfo"; then
        pass "metainfo names the project licence MIT"
    else
        fail "metainfo does not name the project licence MIT"
    fi
    host=$(sed -n 's|.*<url type="homepage">[a-z]*://\([^/:<]*\).*|\1|p' "$metainfo")
    reversed=$(tr . '\n' <<<"${host#www.}" | tac | paste -sd . | tr '[:upper:]-' '[:lower:]_')
    if [ -n "$host" ] && [ "${app_id%.*}" = "$reversed" ]; then
        pass "app id $app_id is on the homepage's domain $host"
    else
        fail "app id $app_id is not on the homepage's domain '$host'"
    fi
    # The screenshots are the pictures in docs/, at their own sizes.
    shots=0
    while read -r width height url; do
        shots=$((shots + 1))
        png=$repo/docs/${url##*/}
        read -r w h < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null \
            | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
        if [ -f "$png" ] && [ "$(head -c 4 "$png" | od -An -c | tr -d ' ')" = '211PNG' ] \
            && [ "${w:-}x${h:-}" = "${width}x${height}" ]; then
            pass "screenshot $url is docs/${url##*/}, ${width}x${height}"
        else
            fail "screenshot $url is not the PNG docs/${url##*/} at ${width}x${height}"
        fi
    done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' "$metainfo")
    [ "$shots" -ge 2 ] || fail "metainfo has $shots screenshots, not the main window and the plot"
else
    fail "appstreamcli validate: no metainfo installed"
fi

# The licence: MIT at the top of the tree, and the same text in the package's copyright file.
if head -n 1 "$repo/LICENSE" 2>/dev/null | grep -qx 'MIT License' \
    && grep -q '^Copyright (c) [0-9]* the Ostrel terminal authors$' "$repo/LICENSE"; then
    pass "LICENSE is the MIT licence of the Ostrel terminal authors"
else
    fail "LICENSE is missing or not the MIT licence of the Ostrel terminal authors"
fi
copyright=$root/usr/share/doc/ostrel-terminal/copyright
if [ -f "$copyright" ] && [ -f "$repo/LICENSE" ] \
    && tail -n "$(wc -l <"$repo/LICENSE")" "$copyright" | cmp -s - "$repo/LICENSE"; then
    pass "doc/ostrel-terminal/copyright carries the LICENSE text"
else
    fail "doc/ostrel-terminal/copyright is missing or lacks the LICENSE text"
fi

# The changelog's newest entry is the package's version, dated the day of the AppStream release.
changelog=$root/usr/share/doc/ostrel-terminal/changelog.Debian.gz
version=$(dpkg-deb -f "$deb" Version)
if [ -f "$changelog" ]; then
    zcat "$changelog" >"$stage/changelog"
    entry=$(dpkg-parsechangelog -l "$stage/changelog" -S Version 2>/dev/null)
    day=$(date -u -d "$(dpkg-parsechangelog -l "$stage/changelog" -S Date 2>/dev/null)" +%F 2>/dev/null)
    release=$(sed -n 's|.*<release version="\([^"]*\)" date="\([^"]*\)".*|\1 \2|p' "$metainfo" | head -n 1)
    if [ "$entry" = "$version" ] && [ "$release" = "${version%-*} $day" ] \
        && [[ $version =~ ^[0-9.]+-[0-9]+$ ]]; then
        pass "version $version (with its Debian revision) is the changelog's, released $day as in the metainfo"
    else
        fail "package $version, changelog $entry of $day, metainfo release '$release' disagree"
    fi
fi

# ---------------------------------------------------------------------------------------------
# Man pages: formatted without a warning, and with a NAME line that whatis can index.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    [ -f "$page" ] || continue
    name=$(basename "$page" .1.gz)
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$stage/man.out" 2>"$stage/man.log"
    if [ -s "$stage/man.log" ] || ! grep -q "^NAME" "$stage/man.out" \
        || ! lexgrog "$page" 2>/dev/null | grep -q "\"$name - "; then
        fail "man page $name(1)"
        indent <"$stage/man.log"
    else
        pass "man page $name(1) formats without a warning"
    fi
done

# The man page and the glossary keep up with each other. The glossary is the tables
# "| text | where | in English |" under "## Glossary" in docs/user-guide.md, or in README.md
# while the guide has none. What the man page must name, and what its MENUS and KEYS sections
# may name only if the glossary does:
#   - menu items: every text of a row whose "where" names a menu ("context menu", "the 编码
#     submenu") or lies under such an item ("under 行尾"); a row lists several items with ", ",
#     and the mnemonic "(&C)" is not part of the text. A text with a placeholder (记录到文件：%1)
#     is the shown state of an item already listed, and stays out. Each is a tag of MENUS, and
#     each tag of MENUS is such a text.
#   - keys: every key the glossary names (Ctrl+F, Shift+F3, Enter, Esc…) is a tag of KEYS; each
#     key of KEYS is named in the glossary's document (the guide also tells of Up and Down).
# Buttons, labels and messages are the window's to show, and are left to the guide.
guide=$repo/README.md
grep -q '^## Glossary' "$repo/docs/user-guide.md" 2>/dev/null && guide=$repo/docs/user-guide.md
glossary_rows() {
    awk '/^## Glossary/ { on = 1; next } on && /^## / { exit } on && /^\|/' "$guide" \
        | grep -vE '^\| *text *\||^\|[-| ]*$'
}
glossary_menu_items() {
    glossary_rows | awk -F' *[|] *' '
        NF == 5 && $3 ~ /menu/ { print $2; items[$2] = 1; next }
        NF == 5 && $3 ~ /^under / { later[$2] = substr($3, 7) }
        END { for (t in later) for (i in items) if (index(i, later[t]) == 1) { print t; break } }' \
        | sed 's/, /\n/g; s/(&[A-Za-z])//g' | grep -v '%[0-9]' | sort -u
}
man_tags() { # section: the tags of its .TP entries, split at ", "
    awk -v section="$1" '
        /^\.SH / { on = ($2 == section); next }
        on && tag { tag = 0; print }
        on && /^\.TP/ { tag = 1 }' "$repo/packaging/man/ostrel-terminal.1.in" \
        | sed -E 's/^\.[A-Z]+ //; s/\\-/-/g' | sed -E '/^"/ { s/^"([^"]*)".*/\1/; b }; s/ .*//' \
        | sed 's/, /\n/g' | sort -u
}
key_pattern='\b(Ctrl|Shift|Alt)\+[A-Za-z0-9]+|\bF[0-9]{1,2}\b|\bEsc\b|\bEnter\b|\bUp\b|\bDown\b'
compare_sets() { # what left-file left-name right-file right-name
    local lacks extra
    lacks=$(comm -23 "$2" "$4" | paste -sd ' ')
    extra=$(comm -13 "$2" "$4" | paste -sd ' ')
    if [ -z "$lacks" ] && [ -z "$extra" ]; then
        pass "$1: $(paste -sd ' ' "$2")"
    else
        fail "$1: ${lacks:+in $3, not in $5: $lacks; }${extra:+in $5, not in $3: $extra}"
    fi
}
glossary_menu_items >"$stage/glossary.menus"
man_tags MENUS >"$stage/man.menus"
compare_sets "menu items of the glossary (${guide#"$repo"/}) and MENUS of ostrel-terminal(1)" \
    "$stage/glossary.menus" glossary "$stage/man.menus" "the man page"
glossary_rows | grep -oE "$key_pattern" | sort -u >"$stage/glossary.keys"
man_tags KEYS >"$stage/man.keys"
lacks=$(comm -23 "$stage/glossary.keys" "$stage/man.keys" | paste -sd ' ')
unnamed=()
while read -r key; do
    grep -qF -- "$key" "$guide" || unnamed+=("$key")
done <"$stage/man.keys"
if [ -z "$lacks" ] && [ ${#unnamed[@]} -eq 0 ]; then
    pass "keys of the glossary are in KEYS of ostrel-terminal(1), and its keys in ${guide#"$repo"/}: $(paste -sd ' ' "$stage/man.keys")"
else
    fail "keys: ${lacks:+in the glossary, not in KEYS: $lacks; }${unnamed[*]:+in KEYS, not in ${guide#"$repo"/}: ${unnamed[*]}}"
fi

# The options each program's --help lists are those of its man page, and the environment
# variables the program reads are those of its ENVIRONMENT section.
for program in ostrel-terminal ostrel-board; do
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help 2>&1 | grep -E '^ +-' \
        | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u >"$stage/$program.help"
    awk '/^\.SH / { on = ($2 == "OPTIONS"); next } on && tag { tag = 0; print } on && /^\.TP/ { tag = 1 }' \
        "$repo/packaging/man/$program.1.in" | sed 's/\\-/-/g' \
        | grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u >"$stage/$program.options"
    compare_sets "options of $program --help and OPTIONS of $program(1)" \
        "$stage/$program.help" "--help" "$stage/$program.options" "the man page"
done
(cd "$repo" && grep -rhoE '"OSTREL_[A-Z0-9_]+' app handlers form widgets core) \
    | sed 's/^"//; s/[0-9]*$//' | sort -u >"$stage/code.env"
man_tags ENVIRONMENT | sed 's/[^A-Z0-9_].*//' | sort -u >"$stage/man.env"
compare_sets "environment variables of the program and ENVIRONMENT of ostrel-terminal(1)" \
    "$stage/code.env" "the program's sources" "$stage/man.env" "the man page"
range=$(grep -rhE 'constexpr qint64 kM(in|ax)MemoryBudgetMib = ' "$repo/core" \
    | sed 's/.*= *//; s/;.*//' | while read -r e; do echo $((e)); done | paste -sd ' ')
if [ -n "$range" ] && zcat "$root/usr/share/man/man1/ostrel-terminal.1.gz" \
    | grep -qF "from ${range% *} to ${range#* }"; then
    pass "ostrel-terminal(1) gives OSTREL_RECEIVE_MEMORY_MIB's range, ${range% *} to ${range#* }"
else
    fail "ostrel-terminal(1) does not give OSTREL_RECEIVE_MEMORY_MIB's range '${range}' of core/"
fi

# ---------------------------------------------------------------------------------------------
# The control fields.
name=$(dpkg-deb -f "$deb" Package)
section=$(dpkg-deb -f "$deb" Section)
if [ "$name" = ostrel-terminal ] && [ "$section" = electronics ]; then
    pass "package is $name $version in section $section"
else
    fail "package is '$name' in section '$section', not ostrel-terminal in electronics"
fi
depends=$(dpkg-deb -f "$deb" Depends)
missing=()
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6svg6 qt6-qpa-plugins \
    qt6-translations-l10n; do
    [[ ",$depends," =~ [,\ ]${p}[,\ ] ]] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "package depends on the Qt 6 runtime and its Chinese texts"
else
    fail "package does not depend on: ${missing[*]}"
fi
twice=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | sort | uniq -d | tr '\n' ' ')
if [ -z "$twice" ]; then
    pass "package names each dependency once"
else
    fail "package names these dependencies more than once: $twice"
fi
echo "     Depends: $depends"
echo "     Recommends: $(dpkg-deb -f "$deb" Recommends)"

if [ "$failures" -eq 0 ]; then
    echo "packaging: all checks passed"
else
    echo "packaging: $failures check(s) failed"
    exit 1
fi
