#!/usr/bin/env bash
# Checks what a user's system would receive: installs a configured and built tree into a staging
# root, runs the freedesktop validators over the desktop entry and the AppStream metainfo, builds
# the .deb and checks its file list, its dependencies, its man pages and its licence. A validator
# that has anything to say, even a pedantic remark, fails the check.
#
#   scripts/validate-packaging.sh [BUILD_DIR]     (default: build)
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "FAIL $build is not a configured build directory" >&2
    exit 2
fi
build=$(cd "$build" && pwd -P)

# One id names both files; read it from where it is defined rather than repeat it.
app_id=$(sed -n 's/^set(OSTREL_APP_ID "\(.*\)")$/\1/p' "$repo/CMakeLists.txt")
if [ -z "$app_id" ]; then
    echo "FAIL cannot read OSTREL_APP_ID from CMakeLists.txt" >&2
    exit 2
fi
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

failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
indent() { sed 's/^/     /'; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root

if DESTDIR=$root cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
    pass "install into a staging root"
else
    fail "install into a staging root"
    indent <"$stage/install.log"
fi

# The files every installation must carry, relative to the root.
expected=(
    usr/bin/ostrel-terminal
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    usr/share/icons/hicolor/scalable/apps/ostrel-terminal.svg
    usr/share/man/man1/ostrel-terminal.1.gz
    usr/share/doc/ostrel-terminal/copyright
)
for n in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${n}x${n}/apps/ostrel-terminal.png")
done
# The virtual board is installed only when the build has it.
if grep -q '/ostrel-board"' "$build/cmake_install.cmake" 2>/dev/null; then
    expected+=(usr/bin/ostrel-board usr/share/man/man1/ostrel-board.1.gz)
fi

missing=()
for f in "${expected[@]}"; do
    [ -e "$root/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "staging root holds all ${#expected[@]} expected files"
else
    fail "staging root lacks: ${missing[*]}"
fi

# A validator's verdict, and any remark it makes: from appstreamcli a line such as
# "I: id:3: tag" (info) or "P: ..." (pedantic), from desktop-file-validate any line at all.
silent_pass() { # log-file what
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

metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    remark='^[[:space:]]*[EWIP]: '
    verdict=ok
    appstreamcli validate --pedantic --no-net "$metainfo" >"$stage/metainfo.log" 2>&1 \
        || verdict=failed
    silent_pass "$verdict" "$stage/metainfo.log" "$remark" \
        "appstreamcli validate --pedantic $app_id.metainfo.xml"
    # The tree check also follows the launchable to the desktop entry and looks for the icon.
    verdict=ok
    appstreamcli validate-tree --pedantic --no-net "$root" >"$stage/tree.log" 2>&1 \
        || verdict=failed
    silent_pass "$verdict" "$stage/tree.log" "$remark" \
        "appstreamcli validate-tree --pedantic of the staging root"
    if grep -q '<project_license>MIT</project_license>' "$metainfo"; then
        pass "metainfo names the project licence MIT"
    else
        fail "metainfo does not name the project licence MIT"
    fi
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

deb=
if (cd "$build" && cpack -G DEB) >"$stage/cpack.log" 2>&1; then
    deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$stage/cpack.log" | tail -n 1)
fi
if [ -n "$deb" ] && [ -f "$deb" ]; then
    pass "cpack -G DEB built ${deb#"$build"/}"
else
    fail "cpack -G DEB"
    indent <"$stage/cpack.log"
fi

if [ -n "$deb" ] && [ -f "$deb" ]; then
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$stage/deb.list"
    missing=()
    for f in "${expected[@]}"; do
        grep -qxF "$f" "$stage/deb.list" || missing+=("$f")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        pass "package holds all ${#expected[@]} expected files"
    else
        fail "package lacks: ${missing[*]}"
    fi

    name=$(dpkg-deb -f "$deb" Package)
    section=$(dpkg-deb -f "$deb" Section)
    if [ "$name" = ostrel-terminal ] && [ "$section" = electronics ]; then
        pass "package is $name in section $section"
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
fi

if [ "$failures" -eq 0 ]; then
    echo "packaging: all checks passed"
else
    echo "packaging: $failures check(s) failed"
    exit 1
fi
