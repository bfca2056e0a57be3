#!/usr/bin/env bash
# Checks what a user's system would receive: installs a configured and built tree into a staging
# root, runs the freedesktop validators over the desktop entry and the AppStream metainfo, builds
# the .deb and checks its file list. Warnings are shown but pass; errors fail.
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
app_id=$(sed -n 's/^set(OSTREL_APP_ID "\(.*\)")$/\1/p' "$repo/packaging/packaging.cmake")
if [ -z "$app_id" ]; then
    echo "FAIL cannot read OSTREL_APP_ID from packaging/packaging.cmake" >&2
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
)
for n in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${n}x${n}/apps/ostrel-terminal.png")
done
# The virtual board is installed only when the build has it.
if grep -q '/ostrel-board"' "$build/cmake_install.cmake" 2>/dev/null; then
    expected+=(usr/bin/ostrel-board)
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

desktop=$root/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
    if desktop-file-validate "$desktop" >"$stage/desktop.log" 2>&1; then
        pass "desktop-file-validate $app_id.desktop"
    else
        fail "desktop-file-validate $app_id.desktop"
    fi
    indent <"$stage/desktop.log"
else
    fail "desktop-file-validate: no desktop entry installed"
fi

metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    if appstreamcli validate --no-net "$metainfo" >"$stage/metainfo.log" 2>&1; then
        pass "appstreamcli validate $app_id.metainfo.xml"
    else
        fail "appstreamcli validate $app_id.metainfo.xml"
    fi
    indent <"$stage/metainfo.log"
    # The tree check also follows the launchable to the desktop entry and looks for the icon.
    if appstreamcli validate-tree --no-net "$root" >"$stage/tree.log" 2>&1; then
        pass "appstreamcli validate-tree of the staging root"
    else
        fail "appstreamcli validate-tree of the staging root"
    fi
    indent <"$stage/tree.log"
else
    fail "appstreamcli validate: no metainfo installed"
fi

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
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6svg6 qt6-qpa-plugins; do
        [[ ",$depends," =~ [,\ ]${p}[,\ ] ]] || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        pass "package depends on the Qt 6 runtime"
    else
        fail "package does not depend on: ${missing[*]}"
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
