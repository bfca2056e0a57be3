#!/usr/bin/env bash
# Cross-builds the terminal for 64-bit Windows on Debian 12 and packages it as a zip and an
# installer. Installs whatever Debian packages are missing, then:
#   1. builds Qt 6.4.2 for x86_64-w64-mingw32 once and caches it outside the clone, in
#      ${OSTREL_CACHE:-$HOME/.cache/ostrel}/qt-<version>-mingw-<recipe hash>;
#   2. builds the program (and its portable tests) against that Qt, warnings as errors;
#   3. gathers the folder to ship and zips it: ostrel-terminal-<version>-windows-x64.zip;
#   4. makes the NSIS installer: ostrel-terminal-<version>-windows-x64-setup.exe.
#
# Usage: scripts/build-windows.sh [--qt-only] [build-dir]   (default build-dir: build-windows)
#
# Qt Serial Port's source: `apt-get source qt6-serialport` first; when the archive cannot give
# it, the tarball named by OSTREL_QTSERIALPORT_TARBALL (the upstream v6.4.2 source tree).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qt_only=0
if [ "${1:-}" = "--qt-only" ]; then
    qt_only=1
    shift
fi
build=${1:-$root/build-windows}
case $build in /*) ;; *) build=$PWD/$build ;; esac

qt_version=6.4.2
triple=x86_64-w64-mingw32
cache=${OSTREL_CACHE:-$HOME/.cache/ostrel}
jobs=$(nproc)

say() { echo "build-windows: $*"; }
die() {
    echo "build-windows: error: $*" >&2
    exit 1
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The host Qt (its moc, rcc and uic serve the cross build) comes with the project's own set-up.
bash "$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    ninja-build dpkg-dev xz-utils qt6-base-dev-tools icoutils nsis zip

# Debian's mingw defaults to the win32 thread model; Qt wants std::thread, so the posix one.
cxx=$(command -v $triple-g++-posix) || die "$triple-g++-posix is missing (g++-mingw-w64-x86-64-posix)"
cc=$(command -v $triple-gcc-posix) || die "$triple-gcc-posix is missing (gcc-mingw-w64-x86-64-posix)"

# ---------------------------------------------------------------------------------------------
# Step 1: Qt for mingw, built once per recipe.

# Everything that decides what the cached Qt is goes into the recipe, so a change to any of it
# builds a new one beside the old.
qtbase_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    # FEATURE_opengl=OFF alone leaves the dynamic OpenGL loader in.
    -DINPUT_opengl=no
    -DFEATURE_opengl=OFF
    # Without this qwindows.dll still wants Direct2D's DirectWrite 3 and fails to link.
    -DFEATURE_directwrite3=OFF
    # Debian's source drops src/3rdparty/wintab, which tablet events need.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_vulkan=OFF
    # Not used by the program, and they cost build time: the Direct2D platform plugin (a second
    # copy of the windows one), the image format plugins and the FreeType font engine (GDI draws).
    -DFEATURE_direct2d=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_gif=OFF
    -DFEATURE_ico=OFF
    -DFEATURE_freetype=OFF
    # Text shaping for complex scripts; the font engines of Windows shape Chinese and Latin text
    # well enough, and HarfBuzz is the largest part of the build.
    -DFEATURE_harfbuzz=OFF
    # Widgets and dialogs the program never shows.
    -DFEATURE_graphicsview=OFF
    -DFEATURE_mdiarea=OFF
    -DFEATURE_calendarwidget=OFF
    -DFEATURE_datetimeedit=OFF
    -DFEATURE_fontdialog=OFF
    -DFEATURE_colordialog=OFF
    -DFEATURE_wizard=OFF
    -DFEATURE_dockwidget=OFF
    -DFEATURE_undoview=OFF
    -DFEATURE_splashscreen=OFF
    -DFEATURE_lcdnumber=OFF
    -DFEATURE_dial=OFF
    -DFEATURE_keysequenceedit=OFF
    -DFEATURE_fontcombobox=OFF
    -DFEATURE_columnview=OFF
    -DFEATURE_treewidget=OFF
    -DFEATURE_tablewidget=OFF
    # Document formats nothing here reads or writes.
    -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_pdf=OFF
)
toolchain_text="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $(command -v $triple-windres))
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
"
compiler_version=$("$cxx" -dumpfullversion 2>/dev/null || "$cxx" -dumpversion)
recipe_hash=$(printf '%s\n' "$qt_version" "$compiler_version" "$toolchain_text" \
    "${qtbase_options[@]}" | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$qt_version-mingw-$recipe_hash
# Qt's installed qt.toolchain.cmake includes this file by its absolute path, so it lives in the
# cache beside the Qt that needs it, never in a temporary folder.
toolchain=$cache/toolchain-mingw-$recipe_hash.cmake

# Makes sure one of Debian's source archives can be asked for sources: copies each binary entry
# as a deb-src one into a file of our own, so the system's own lists stay as they are.
enable_deb_src() {
    if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
        return 0
    fi
    say "enabling deb-src entries for Debian's archive"
    local list=/etc/apt/sources.list.d/ostrel-deb-src
    # Debian 12 keeps its own archive in debian.sources (deb822) or, upgraded, in sources.list.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee "$list.sources" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
            "${sudo_cmd[@]}" tee "$list.list" >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base' ||
        die "apt-get cannot find the source of qt6-base even with deb-src enabled"
}

# Unpacks the upstream source tree of Qt Serial Port into the current folder and prints its path.
fetch_qtserialport() {
    if apt-get source -qq qt6-serialport >apt-serialport.log 2>&1; then
        local dir
        dir=$(find . -maxdepth 1 -type d -name "qt6-serialport-$qt_version*" | head -n 1)
        if [ -n "$dir" ] && [ -f "$dir/CMakeLists.txt" ]; then
            echo "$PWD/${dir#./}"
            return 0
        fi
    fi
    local tarball=${OSTREL_QTSERIALPORT_TARBALL:-}
    if [ -z "$tarball" ]; then
        {
            echo "build-windows: error: no source for Qt Serial Port $qt_version."
            echo "  'apt-get source qt6-serialport' failed (the archive often lacks its .orig tarball):"
            sed 's/^/    /' apt-serialport.log | tail -n 5
            echo "  Set OSTREL_QTSERIALPORT_TARBALL to the upstream qtserialport-$qt_version source"
            echo "  tarball (.tar.xz or .tar.gz), e.g. ../shared/vendor/qtserialport-$qt_version.tar.xz."
        } >&2
        return 1
    fi
    if [ ! -f "$tarball" ]; then
        echo "build-windows: error: OSTREL_QTSERIALPORT_TARBALL=$tarball is not a file" >&2
        return 1
    fi
    echo "build-windows: Qt Serial Port from $tarball (sha256 $(sha256sum "$tarball" | cut -c1-16)…)" >&2
    mkdir serialport-src
    tar -xf "$tarball" -C serialport-src --strip-components=1 ||
        { echo "build-windows: error: cannot unpack $tarball" >&2; return 1; }
    local conf=serialport-src/.cmake.conf
    if ! grep -q "QT_REPO_MODULE_VERSION \"$qt_version\"" "$conf" 2>/dev/null; then
        echo "build-windows: error: $tarball is not Qt Serial Port $qt_version (see its .cmake.conf)" >&2
        return 1
    fi
    echo "$PWD/serialport-src"
}

build_qt() {
    local work=$cache/work-$recipe_hash
    rm -rf "$work" "$qt_prefix"
    mkdir -p "$work"
    printf '%s' "$toolchain_text" >"$toolchain"
    cd "$work"

    # Both sources first, so a missing one fails in seconds rather than after qtbase's build.
    enable_deb_src
    say "fetching qt6-base's source (apt-get source)"
    apt-get source -qq qt6-base >apt-qtbase.log 2>&1 ||
        { tail -n 20 apt-qtbase.log >&2; die "apt-get source qt6-base failed"; }
    local qtbase
    qtbase=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
    [ -n "$qtbase" ] && [ -f "$qtbase/CMakeLists.txt" ] ||
        die "apt-get source qt6-base gave no qt6-base-$qt_version source tree"
    local serialport
    serialport=$(fetch_qtserialport) || exit 1

    say "configuring qtbase for $triple (log: $work/qtbase-configure.log)"
    cmake -G Ninja -S "$qtbase" -B "$work/qtbase-build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        "${qtbase_options[@]}" >"$work/qtbase-configure.log" 2>&1 ||
        { tail -n 40 "$work/qtbase-configure.log" >&2; die "qtbase configure failed"; }
    say "building qtbase with $jobs jobs (log: $work/qtbase-build.log)"
    cmake --build "$work/qtbase-build" --parallel "$jobs" >"$work/qtbase-build.log" 2>&1 ||
        { tail -n 40 "$work/qtbase-build.log" >&2; die "qtbase build failed"; }
    cmake --install "$work/qtbase-build" >"$work/qtbase-install.log" 2>&1 ||
        { tail -n 40 "$work/qtbase-install.log" >&2; die "qtbase install failed"; }

    say "building Qt Serial Port (log: $work/serialport-build.log)"
    cmake -G Ninja -S "$serialport" -B "$work/serialport-build" \
        -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        >"$work/serialport-build.log" 2>&1 &&
        cmake --build "$work/serialport-build" --parallel "$jobs" >>"$work/serialport-build.log" 2>&1 &&
        cmake --install "$work/serialport-build" >>"$work/serialport-build.log" 2>&1 ||
        { tail -n 40 "$work/serialport-build.log" >&2; die "Qt Serial Port build failed"; }

    cd "$cache"
    rm -rf "$work"
    # Written last: a Qt without it is a build that was cut short, and is built again.
    echo "$qt_version $recipe_hash" >"$qt_prefix/.ostrel-complete"
}

mkdir -p "$cache"
exec 9>"$cache/qt-$recipe_hash.lock"
# Two builds at once would clobber each other's cache; the second waits for the first.
flock 9
if [ -f "$qt_prefix/.ostrel-complete" ]; then
    say "Qt $qt_version for $triple from the cache: $qt_prefix"
else
    say "no cached Qt for this recipe; building Qt $qt_version for $triple into $qt_prefix"
    start=$SECONDS
    (build_qt)
    say "Qt built in $((SECONDS - start)) s"
fi
flock -u 9

[ "$qt_only" -eq 1 ] && exit 0

# ---------------------------------------------------------------------------------------------
# Step 2: the program and its portable tests, against that Qt.

toolchain_qt=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake
# The commit's time stands for every time in what ships: rcc's resource stamps, the file times
# in the zip and in the installer.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date -r "$root/CMakeLists.txt" +%s)
fi
export SOURCE_DATE_EPOCH
say "building the program into $build"
mkdir -p "$build"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain_qt" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DOSTREL_BUILD_BENCH=OFF \
    >"$build/configure.log" 2>&1 || { tail -n 40 "$build/configure.log" >&2; die "configure failed"; }
cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 ||
    { grep -E -B2 -A8 'error|FAILED' "$build/build.log" | head -n 80 >&2; die "the program's build failed (log: $build/build.log)"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
name=ostrel-terminal-$version-windows-x64
title=$(sed -n 's/^OSTREL_TITLE:STRING=//p' "$build/CMakeCache.txt")

# ---------------------------------------------------------------------------------------------
# Step 3: the folder to ship, and its zip.

ship=$build/ship/$name
rm -rf "$build/ship"
mkdir -p "$ship/platforms"
cp "$build/ostrel-terminal.exe" "$ship/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$ship/platforms/"
# Qt's own texts in Chinese, which the program looks for beside itself; the file is the same
# for every platform, so the host's Qt translations serve.
mkdir -p "$ship/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$ship/translations/" \
    || die "qtbase_zh_CN.qm is missing (qt6-translations-l10n)"

# The DLLs are found the way Windows finds them, by following the imports from the exe and the
# plugin: what the Qt prefix or the compiler provides ships, what is left is the system's.
dll_dirs=(
    "$qt_prefix/bin"
    "$(dirname "$("$cxx" -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$("$cxx" -print-file-name=libgcc_s_seh-1.dll)")"
    "$(dirname "$("$cxx" -print-file-name=libwinpthread-1.dll)")"
)
imports() { $triple-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$ship/ostrel-terminal.exe" "$ship/platforms/qwindows.dll")
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r dll; do
        [ -e "$ship/$dll" ] && continue
        for dir in "${dll_dirs[@]}"; do
            if [ -f "$dir/$dll" ]; then
                cp "$dir/$dll" "$ship/"
                pending+=("$ship/$dll")
                break
            fi
        done
    done < <(imports "$file")
done
for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6SerialPort.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    [ -f "$ship/$dll" ] || die "$dll was not found for the folder to ship"
done
find "$ship" -name '*.exe' -o -name '*.dll' | while read -r f; do
    $triple-strip --strip-unneeded "$f"
done

# Two builds of one commit give the same zip: every file and folder has the commit's time and a
# mode that owes nothing to the umask, the entries go in in sorted order, and -X leaves out the
# owner and the extra time fields. zip writes times in local time, hence UTC.
find "$build/ship" -type d -exec chmod 0755 {} +
find "$build/ship" -type f \( -name '*.exe' -o -name '*.dll' \) -exec chmod 0755 {} +
find "$build/ship" -type f ! -name '*.exe' ! -name '*.dll' -exec chmod 0644 {} +
find "$build/ship" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip=$build/$name.zip
rm -f "$zip"
(cd "$build/ship" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX9 -@ "$zip") || die "zip failed"
say "zip: ${zip#"$root"/} ($(du -k "$zip" | cut -f1) KiB)"

# ---------------------------------------------------------------------------------------------
# Step 4: the installer.

# The file lists come from the folder itself, so the uninstaller removes exactly what the
# installer put there and never a folder's stray contents.
nsis=$build/nsis
rm -rf "$nsis"
mkdir -p "$nsis"
(
    cd "$ship"
    find . -type d ! -name . | sort | sed 's|^\./||; s|/|\\|g' | while read -r d; do
        echo "CreateDirectory \"\$INSTDIR\\$d\""
    done
    find . -type f | sort | sed 's|^\./||' | while read -r f; do
        dir=$(dirname "$f")
        if [ "$dir" = . ]; then
            echo "SetOutPath \"\$INSTDIR\""
        else
            echo "SetOutPath \"\$INSTDIR\\${dir//\//\\}\""
        fi
        echo "File \"$ship/$f\""
    done
    echo "SetOutPath \"\$INSTDIR\""
) >"$nsis/install-files.nsh"
(
    cd "$ship"
    find . -type f | sort | sed 's|^\./||; s|/|\\|g' | while read -r f; do
        echo "Delete \"\$INSTDIR\\$f\""
    done
    find . -type d ! -name . | sort -r | sed 's|^\./||; s|/|\\|g' | while read -r d; do
        echo "RMDir \"\$INSTDIR\\$d\""
    done
) >"$nsis/uninstall-files.nsh"

setup=$build/$name-setup.exe
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DPRODUCT="$title" -DOUTFILE="$setup" -DFILELISTS="$nsis" \
    -DICON="$build/packaging/windows/ostrel-terminal.ico" \
    "$root/packaging/windows/ostrel-terminal.nsi" >"$nsis/makensis.log" 2>&1 ||
    { cat "$nsis/makensis.log" >&2; die "makensis failed"; }
say "installer: ${setup#"$root"/} ($(du -k "$setup" | cut -f1) KiB)"
