#!/usr/bin/env bash
# The Windows check: builds the program for Windows (scripts/build-windows.sh), then, under Wine
# in a fresh prefix and an X server of its own:
#   1. runs every portable test program;
#   2. checks the shipped exe from the zip with COM1 on a socat pty: its window and captions,
#      打开串口 and 手动发送 (the bytes reach the pty in the ANSI code page, Label11 counts them),
#      and, through the receive rig (tests/windows/wine-serial-rig.c), receiving: CP936 text with a
#      character split across reads, Label10, an exact 8 MiB flood, the window's thread held for
#      3 s (through the rig) while a board writes 1 MB/s without blocking, and for 25 s, long
#      enough to fill the reader's queue, while a board writes 72 MiB, hex mode, closing and
#      opening again, and the pty's far end going away and coming back; DTR, RTS, a break and
#      the line states on COM1 (tst_modemlinescom, with tests/support/modemshim.c preloaded into
#      Wine to give the pty modem lines); and the window at
#      125, 150 and 200 % (the prefix's LogPixels); every dialog of the receive box's menu opened
#      20 times from the menu (menu-dialogs.sh); a file sent through COM1 by the file sender's
#      test program, through the rig, arriving whole;
#   3. checks the zip's file list, and installs and uninstalls the installer silently.
# Needs no display and no input; every Wine call is bounded by a timeout. Where the controls are
# comes from the layout table, through ostrel-layout built for this machine.
#
# Usage: scripts/test-windows.sh (or tests/windows/test-windows.sh) [--program-only] [build-dir]   (default: build-windows)
#   --program-only   only step 2 (and the zip's file list): for work on the program's checks
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program_only=0
if [ "${1:-}" = "--program-only" ]; then
    program_only=1
    shift
fi
build=${1:-$root/build-windows}
case $build in /*) ;; *) build=$PWD/$build ;; esac

say() { echo "windows: $*"; }
failures=0
pass() { echo "PASS $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
die() {
    echo "windows: error: $*" >&2
    exit 1
}

bash "$root/scripts/setup.sh" wine wine64 xvfb xdotool xclip imagemagick socat unzip \
    fonts-noto-cjk locales
bash "$root/scripts/build-windows.sh" "$build"

# ostrel-layout, for this machine, from the same sources.
host=$build/host-tools
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOSTREL_BUILD_BENCH=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$build/host-tools.log" 2>&1 &&
    cmake --build "$host" --target ostrel-layout --parallel "$(nproc)" >>"$build/host-tools.log" 2>&1 ||
    { tail -n 40 "$build/host-tools.log" >&2; die "ostrel-layout does not build for this machine"; }

qt_prefix=$(sed -n 's|^Qt6_DIR:PATH=\(.*\)/lib/cmake/Qt6$|\1|p' "$build/CMakeCache.txt")
[ -d "$qt_prefix/bin" ] || die "cannot find the Windows Qt of $build (Qt6_DIR in its CMakeCache.txt)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
maker_url=$(sed -n 's/^OSTREL_MAKER_URL:STRING=//p' "$build/CMakeCache.txt")
name=ostrel-terminal-$version-windows-x64
zip=$build/$name.zip
setup=$build/$name-setup.exe
[ -f "$zip" ] && [ -f "$setup" ] || die "$zip or $setup is missing after the build"

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-windows.XXXXXX")
source "$root/scripts/lib/xvfb.sh"
source "$root/scripts/lib/layout.sh"
source "$root/tests/windows/menu-dialogs.sh"
pids=()
cleanup() {
    # The prefix's own processes first (the program, the installer), then ours, newest first.
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 20 wineserver -k >/dev/null 2>&1 || true
    fi
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for and an X server of our own; the controls' places.
load_layout "$host/form/ostrel-layout" || die "ostrel-layout printed no layout"

# --- an X server of our own ------------------------------------------------------------------
# Large enough for the window at 200 %.
start_xvfb "$work/xvfb.log" 1600x1200 || xvfb_pid=
[ -n "$xvfb_pid" ] || die "could not start Xvfb"
pids+=("$xvfb_pid")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# --- a fresh Wine prefix -----------------------------------------------------------------------
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono and no Gecko (the prefix would offer to download them), and no menu builder (it would
# copy the installer's shortcut into the desktop menus of whoever runs this).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Chinese Windows: the ANSI code page is CP936. The locale is built into the work folder, so the
# system's own locales stay as they are.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
    die "localedef could not build zh_CN.UTF-8 (Debian: locales)"
export LOCPATH=$work/locale
# Only Wine runs in it; the tools of this script keep the caller's locale.
zh() { LC_ALL=zh_CN.UTF-8 "$@"; }
start=$SECONDS
zh timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || {
    tail -n 20 "$work/wineboot.log" >&2
    die "wineboot could not make a prefix"
}
zh timeout 120 wineserver -w || die "the new prefix did not settle within 120 s"
# Wine has no CJK font of its own.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc \
    "$fonts/" || die "no NotoSansCJK fonts in /usr/share/fonts/opentype/noto (Debian: fonts-noto-cjk)"
say "Wine prefix ready in $((SECONDS - start)) s (display $DISPLAY)"

winpath() { echo "Z:${1//\//\\}"; }

# The tests use the Qt prefix itself; only the program in the zip must stand on its own.
runtime_dirs=(
    "$qt_prefix/bin"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
)
winepath_value=
for d in "${runtime_dirs[@]}"; do
    winepath_value+="${winepath_value:+;}$(winpath "$(cd "$d" && pwd)")"
done

# --- 1. the portable test programs -------------------------------------------------------------
if [ "$program_only" = 0 ]; then
    # The test programs that the Windows build registers with CTest: the pty tests are not among them.
    mapfile -t tests < <(ctest --test-dir "$build" --show-only=json-v1 |
        grep -o '"[^"]*/tst_[^"/]*\.exe"' | tr -d '"' | sort -u)
    [ ${#tests[@]} -gt 0 ] || die "the build in $build registers no test programs"

    run_test() { # exe
        local exe=$1 test rc=0
        test=$(basename "$exe" .exe)
        # Qt Test's output through a pipe stays empty under Wine; a file works.
        WINEPATH=$winepath_value QT_PLUGIN_PATH=$(winpath "$qt_prefix/plugins") \
            QT_QPA_PLATFORM=windows zh timeout 600 wine "$exe" -o "$(winpath "$work/$test.txt"),txt" \
            >"$work/$test.wine.log" 2>&1 || rc=$?
        echo "$rc" >"$work/$test.rc"
    }
    start=$SECONDS
    export -f run_test zh winpath
    export work winepath_value qt_prefix
    # One at a time: the windows of tests side by side on one display expose one another, and the
    # repaints that follow break the tests that count repaints.
    printf '%s\n' "${tests[@]}" | xargs -P 1 -I{} bash -c 'run_test "$1"' _ {}

    # Failures the Windows build is known to have, named so that every run shows them while any
    # other failure still fails the stage. Each is a follow-up, not a pass. None at present:
    # add entries as [test:function]="why".
    declare -A known_gaps=()
    for exe in "${tests[@]}"; do
        test=$(basename "$exe" .exe)
        rc=$(cat "$work/$test.rc" 2>/dev/null || echo "?")
        totals=$(grep -m1 '^Totals:' "$work/$test.txt" 2>/dev/null || true)
        mapfile -t failed < <(sed -n 's/^FAIL!  : [A-Za-z0-9_]*::\([A-Za-z0-9_]*\)(.*/\1/p' "$work/$test.txt" 2>/dev/null | sort -u)
        unknown=0
        for f in "${failed[@]}"; do
            [ -n "${known_gaps[$test:$f]:-}" ] || unknown=1
        done
        if [ "$rc" = 0 ] && [[ $totals == *" 0 failed"* ]]; then
            pass "$test under Wine: ${totals#Totals: }"
        elif [ "$rc" != 124 ] && [ -n "$totals" ] && [ ${#failed[@]} -gt 0 ] && [ "$unknown" = 0 ]; then
            for f in "${failed[@]}"; do
                echo "KNOWN GAP $test::$f under Wine: ${known_gaps[$test:$f]}"
            done
            echo "     ${totals#Totals: }"
        else
            fail "$test under Wine (exit $rc${totals:+; $totals})"
            [ "$rc" = 124 ] && echo "     timed out after 600 s"
            [ -f "$work/$test.txt" ] && grep -E '^(FAIL|QFATAL|QWARN)|Loc:' "$work/$test.txt" | head -n 20 | sed 's/^/     /'
            tail -n 5 "$work/$test.wine.log" | sed 's/^/     /'
        fi
    done
    say "${#tests[@]} test programs under Wine in $((SECONDS - start)) s"
fi

# --- 3a. the zip's file list -------------------------------------------------------------------
expected=(
    ostrel-terminal.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6SerialPort.dll
    platforms/qwindows.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    translations/qtbase_zh_CN.qm
)
unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort >"$work/zip.list"
missing=()
for f in "${expected[@]}"; do
    grep -qxF "$f" "$work/zip.list" || missing+=("$f")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "zip holds the exe, the Qt DLLs, platforms/qwindows.dll, Qt's Chinese texts and the mingw runtime ($(wc -l <"$work/zip.list") files)"
else
    fail "zip lacks: ${missing[*]}"
fi
if grep -E '(^|/)(tst_[^/]*|Qt6Test\.dll)$' "$work/zip.list" >/dev/null; then
    fail "zip carries test files: $(grep -E '(^|/)(tst_|Qt6Test)' "$work/zip.list" | tr '\n' ' ')"
fi
sed 's/^/     /' "$work/zip.list"

# --- 2. the shipped program ----------------------------------------------------------------------
mkdir -p "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
exe=$work/unzipped/$name/ostrel-terminal.exe

# The receive rig (see tests/windows/wine-serial-rig.c): Wine 8 never wakes Qt's receive path on a COM
# port, so the program runs through a launcher that patches Qt6SerialPort.dll's waits. Built here,
# warnings as errors, from the one C file.
rig=$work/rig
mkdir -p "$rig"
rig_cc=(x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wextra -Werror -O2 -static-libgcc)
"${rig_cc[@]}" -shared -DRIG_DLL -o "$rig/wine-serial-rig.dll" "$root/tests/windows/wine-serial-rig.c" \
    >"$rig/build.log" 2>&1 &&
    "${rig_cc[@]}" -municode -o "$rig/wine-serial-rig.exe" "$root/tests/windows/wine-serial-rig.c" \
        >>"$rig/build.log" 2>&1 || {
    cat "$rig/build.log" >&2
    die "the receive rig does not build"
}
# The board that drops what the program does not read in time, for this machine.
lossy_writer=$rig/lossy-writer
cc -std=c11 -Wall -Wextra -Werror -O2 -o "$lossy_writer" "$root/tests/windows/lossy-writer.c" \
    >>"$rig/build.log" 2>&1 || {
    cat "$rig/build.log" >&2
    die "the lossy writer does not build"
}

# The rig must refuse a program whose Qt6SerialPort.dll it can't patch, loudly, rather than let
# it run unrigged: the launcher itself loads no Qt.
refusal=$(zh timeout 120 wine "$rig/wine-serial-rig.exe" "$(winpath "$rig/wine-serial-rig.dll")" \
    "$(winpath "$rig/wine-serial-rig.exe")" 2>&1) && refused=0 || refused=$?
if [ "$refused" != 0 ] && [[ $refusal == *"refusing to run the program"* ]]; then
    pass "the rig refuses a program without Qt6SerialPort.dll (exit $refused)"
else
    fail "the rig did not refuse a program without Qt6SerialPort.dll (exit $refused): $refusal"
fi

# COM1 is a socat pty; the other end plays the board. Wine's mount manager maps COM ports from
# this registry value when the prefix's server starts; a dosdevices link would be re-pointed.
socat_pid=
board_reader=
start_socat() {
    rm -f "$work/com1" "$work/board"
    socat pty,raw,echo=0,link="$work/com1" pty,raw,echo=0,link="$work/board" 2>>"$work/socat.log" &
    socat_pid=$!
    pids+=("$socat_pid")
    wait_for 50 test -e "$work/com1" -a -e "$work/board" || die "socat made no pty pair"
    # What the board receives.
    cat "$work/board" >>"$work/received.bin" &
    board_reader=$!
    pids+=("$board_reader")
}
: >"$work/received.bin"
start_socat
zh timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/com1" /f \
    >/dev/null 2>&1 || die "could not map COM1 in the Wine registry"
zh timeout 60 wineserver -k >/dev/null 2>&1 || true
zh timeout 60 wineserver -w || true

# --- 2a. the modem lines on COM1 --------------------------------------------------------------
# A pty has no modem lines. The modem shim (tests/support/modemshim.c), preloaded into Wine, gives
# COM1's pty DTR and RTS, a break and far-end lines read from a file, and logs what is set; the
# portable tst_modemlinescom then sets, reads and breaks through the system's calls on COM1,
# under the rig, without which Wine 8 never returns from the wait Qt's open starts. Wine has no
# IOCTL_SERIAL_GET_DTRRTS, so DTR and RTS read back as set; the shim's log says what the pty saw.
shim=$work/shim
mkdir -p "$shim"
cc -std=c11 -Wall -Wextra -Werror -O2 -shared -fPIC -o "$shim/modemshim.so" \
    "$root/tests/support/modemshim.c" -ldl -lpthread >"$shim/build.log" 2>&1 || {
    cat "$shim/build.log" >&2
    die "the modem shim does not build"
}
lines_test=$build/tests/core/tst_modemlinescom.exe
echo "CTS DCD" >"$shim/lines"
: >"$shim/log"
rc=0
OSTREL_TEST_COM_PORT=COM1 OSTREL_TEST_COM_LINES="CTS DCD" OSTREL_MODEMSHIM_LINES=$shim/lines \
    OSTREL_MODEMSHIM_LOG=$shim/log LD_PRELOAD=$shim/modemshim.so WINEPATH=$winepath_value \
    QT_PLUGIN_PATH=$(winpath "$qt_prefix/plugins") zh timeout 300 wine "$rig/wine-serial-rig.exe" \
    "$(winpath "$rig/wine-serial-rig.dll")" "$(winpath "$lines_test")" \
    -o "$(winpath "$shim/test.txt"),txt" >"$shim/wine.log" 2>&1 || rc=$?
totals=$(grep -m1 '^Totals:' "$shim/test.txt" 2>/dev/null || true)
if [ "$rc" = 0 ] && [[ $totals == *" 0 failed, 0 skipped"* ]]; then
    pass "DTR, RTS, a break and CTS/DCD on COM1 through the system's calls: ${totals#Totals: }"
else
    fail "tst_modemlinescom on COM1 (exit $rc${totals:+; $totals})"
    { grep -E '^(FAIL|QFATAL|SKIP)|Loc:' "$shim/test.txt" 2>/dev/null || true; } | head -n 20 |
        sed 's/^/     /'
    tail -n 5 "$shim/wine.log" | sed 's/^/     /'
fi
# What reached the pty, as the shim logged it: every break held at least 250 ms.
held=$(awk '$3 == "break" && $4 == "on" { on = $1 } $3 == "break" && $4 == "off" && on != "" {
    print $1 - on; on = "" }' "$shim/log" | sort -n | head -n 1)
if grep -q 'DTR=0 RTS=0' "$shim/log" && [ -n "$held" ] && [ "$held" -ge 250 ]; then
    pass "the pty saw DTR and RTS go down and a break of at least 250 ms (shortest $held ms)"
else
    fail "the pty's modem log lacks DTR=0 RTS=0 or a break of 250 ms (shortest ${held:-none}):"
    sed 's/^/     /' "$shim/log" | head -n 20
fi

# Under Wine only, clicks reach the program with the pointer input of old Windows; the program
# itself never asks for this.
start_program() {
    # Emptied here, not by the redirection below: that runs in the background, after the first look.
    : >"$work/terminal.log"
    QT_QPA_PLATFORM=windows:nowmpointer zh timeout 900 wine "$rig/wine-serial-rig.exe" \
        "$(winpath "$rig/wine-serial-rig.dll")" "$(winpath "$exe")" >"$work/terminal.log" 2>&1 &
    pids+=("$!")
    wait_for 1200 rig_reported && grep -q 'wine-serial-rig: in place' "$work/terminal.log"
}
rig_reported() { grep -qs 'wine-serial-rig: \(in place\|refusing\|the program ended\|cannot\)' "$work/terminal.log"; }
if start_program; then
    pass "the receive rig is in place: $(grep -m1 'rigged' "$work/terminal.log" || echo '?')"
else
    fail "the receive rig is not in place; the program said:"
    sed 's/^/     /' "$work/terminal.log"
    exit 1
fi

title="Ostrel开发板串口调试软件"
window=
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name Ostrel 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$title" ] && window=$w && return 0
    done
    return 1
}
if wait_for 600 find_window; then
    pass "the window appears with the caption \"$(xdotool getwindowname "$window")\""
else
    fail "no window captioned \"$title\" within 60 s"
    sed 's/^/     /' "$work/terminal.log"
    exit 1
fi
sleep 2

shot() { import -window "$window" "$work/$1.png"; }
# A region of a screenshot, grey, text bright on black, contrast stretched: text drawn in
# different colours on different backgrounds then compares by its shapes alone.
region() { # shot geometry out [trim]
    convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -negate -auto-level \
        ${4:+-fuzz 30% -trim +repage} "$work/$3.png"
}
# Prints "x error" for the place in the haystack where the needle fits best.
best_fit() { # haystack needle
    { compare -metric RMSE -dissimilarity-threshold 1 -subimage-search \
        "$work/$1.png" "$work/$2.png" null: 2>&1 || true; } |
        sed -n 's/.*(\([0-9.e-]*\)) @ \([0-9]*\),[0-9]*.*/\2 \1/p'
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Where things are, from the layout table (scripts/lib/layout.sh): the title of Frame4
# ("打开/关闭串口"), the text inside Command5, Label10, Label11, the text inside Text3.
# At the layout's current scale.
place_parts() {
    frame4_title=$(control_part Frame4 -3 2 84 16)
    command5_text=$(control_part Command5 8 5 26 14)
    text3=$(control_part Text3 2 2 53 14)
    read -r text3_x text3_y <<<"$(control_center Text3)"
    # Away from the buttons, so that no hover highlight changes what is compared.
    park=("$(layout_px 650)" "$(layout_px 395)")
}
place_parts

# Which of the title's two halves the button's first two characters are drawn as. The frame's
# title "打开/关闭串口" is the program's own rendering of both, in its own font: 打开 starts
# in its first cell, 关闭 at about two and a half characters in.
caption_now() { # shot
    region "$1" "$frame4_title" title
    region "$1" "$command5_text" caption
    local fit x err
    fit=$(best_fit title caption)
    read -r x err <<<"$fit"
    if [ -z "$x" ] || ! below "$err" 0.15; then
        echo "unreadable (${fit:-no fit})"
    elif [ "$x" -lt "$(layout_px 15)" ]; then
        echo 打开串口
    elif [ "$x" -ge "$(layout_px 24)" ] && [ "$x" -lt "$(layout_px 45)" ]; then
        echo 关闭串口
    else
        echo "unreadable (best fit at $x)"
    fi
}

mouse_click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click_control() { # name
    local x y
    read -r x y <<<"$(control_center "$1")"
    mouse_click "$x" "$y"
}
caption_is() { # wanted
    shot screen
    [ "$(caption_now screen)" = "$1" ]
}

# The first paint may follow the window's appearance by a moment.
if wait_for 100 caption_is 打开串口; then
    pass "Command5 reads 打开串口 at start"
else
    fail "Command5 reads $(caption_now screen) at start, not 打开串口"
fi
cp "$work/screen.png" "$work/start.png"
cp "$work/start.png" "$build/windows-smoke-start.png"
# Blank boxes instead of glyphs would make both halves of the title alike.
convert "$work/start.png" -crop "$(control_part Frame4 -3 3 26 14)" +repage "$work/left.png"
convert "$work/start.png" -crop "$(control_part Frame4 28 3 26 14)" +repage "$work/right.png"
halves=$({ compare -metric RMSE "$work/left.png" "$work/right.png" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
if [ -n "$halves" ] && ! below "$halves" 0.05; then
    pass "Chinese captions are drawn with real glyphs (the title's halves differ by $halves)"
else
    fail "the captions show no distinct Chinese glyphs (title halves differ by ${halves:-?}): is a CJK font missing?"
fi

click_control Command5
if wait_for 100 caption_is 关闭串口; then
    pass "a click on 打开串口 opens COM1: Command5 reads 关闭串口"
else
    fail "after a click on 打开串口, Command5 reads $(caption_now screen)"
    sed 's/^/     /' "$work/terminal.log"
fi

# The send box's text, in the ANSI code page of Chinese Windows.
sent_text="Quenlar：$maker_url"
printf '%s' "$sent_text" | iconv -f UTF-8 -t CP936 >"$work/expected.bin"
click_control Command6
arrived() { cmp -s "$work/received.bin" "$work/expected.bin"; }
if wait_for 100 arrived; then
    pass "手动发送: the board receives the send box's $(stat -c %s "$work/expected.bin") bytes, in CP936"
else
    fail "手动发送: the board received $(xxd -p "$work/received.bin" | tr -d '\n' | head -c 120), expected $(xxd -p "$work/expected.bin" | tr -d '\n')"
fi

# A counter must show a number. Its reference is the same number typed into Text3, the period
# box, so that the program draws both in the same font.
type_reference() { # number
    mouse_click "$text3_x" "$text3_y"
    sleep 0.3
    # Keys go through XTEST: Wine ignores events sent to a window directly.
    xdotool key ctrl+a
    xdotool type --delay 50 "$1"
    xdotool mousemove --window "$window" "${park[@]}"
}
counter_reads() { # counter-label shot-name
    shot "$2"
    region "$2" "$text3" reference trim
    region "$2" "$(control_part "$1" 0 0)" counter trim
    local x err rw cw
    read -r x err <<<"$(best_fit reference counter)"
    rw=$(identify -format %w "$work/reference.png")
    cw=$(identify -format %w "$work/counter.png")
    # As wide as the reference, so that a number which is only a part of it does not pass.
    [ -n "$err" ] && below "$err" 0.1 && [ $((rw - cw)) -le 1 ] && [ $((cw - rw)) -le 1 ]
}
# A key that Wine takes before the click has given the box the focus is lost, so the typing is
# tried again once.
check_counter() { # counter-label number what
    type_reference "$2"
    if wait_for 60 counter_reads "$1" counted || { type_reference "$2" && wait_for 60 counter_reads "$1" counted; }; then
        pass "$1 counts $3"
    else
        fail "$1 does not read $2 ($3; best fit: $(best_fit reference counter))"
    fi
}
# Characters, not bytes, whatever the caller's locale.
check_counter Label11 "$(printf '%s' "$sent_text" | LC_ALL=C.UTF-8 wc -m)" "the characters sent"
cp "$work/counted.png" "$build/windows-smoke-sent.png"

# --- 2b. receiving, through the rig --------------------------------------------------------------
board_says() { printf "$@" >"$work/board"; }
# The receive box's text, read the way a user takes it: select all, copy, and the clipboard.
# Wine's clipboard hands CR LF out as LF.
copy_box() { # out
    click_control Text1
    sleep 0.3
    xdotool key ctrl+a
    sleep 0.2
    xdotool key ctrl+c
    sleep 0.5
    timeout 60 xclip -selection clipboard -o >"$1" 2>/dev/null || : >"$1"
    xdotool mousemove --window "$window" "${park[@]}"
}
box_holds() { # expected-file
    copy_box "$work/box.txt"
    cmp -s "$work/box.txt" "$1"
}
check_box() { # expected-text what
    printf '%s' "$1" >"$work/box-expected.txt"
    if wait_for 300 box_holds "$work/box-expected.txt"; then
        pass "$2"
    else
        fail "$2: the box holds $(head -c 200 "$work/box.txt" | xxd -p | tr -d '\n'), expected $(xxd -p "$work/box-expected.txt" | tr -d '\n')"
    fi
}
clear_box_and_counters() {
    click_control Command3
    click_control Command8
    sleep 0.5
}

clear_box_and_counters
# CP936: 你好 is C4 E3 BA C3, and the last byte comes in a read of its own.
board_says 'hello\r\n\xc4\xe3\xba'
sleep 1
board_says '\xc3'
check_box $'hello\n你好' "the box shows hello and 你好 from CP936, the character split across reads whole"
check_counter Label10 9 "the 9 characters received"

# A flood of exactly 8 MiB, numbered lines, arrives whole and in order.
flood_lines=524288
seq -f '%015g' 1 "$flood_lines" >"$work/flood.txt"
[ "$(stat -c %s "$work/flood.txt")" = $((8 * 1024 * 1024)) ] || die "the flood is not 8 MiB"
clear_box_and_counters
start=$SECONDS
cat "$work/flood.txt" >"$work/board"
check_counter Label10 $((8 * 1024 * 1024)) "all 8 MiB of the flood"
if box_holds "$work/flood.txt" || box_holds "$work/flood.txt"; then
    pass "the 8 MiB flood is in the box whole and in order ($((SECONDS - start)) s)"
else
    fail "the box's copy of the flood differs: $(stat -c %s "$work/box.txt") bytes, first difference: $(cmp "$work/box.txt" "$work/flood.txt" 2>&1 | head -n 1)"
fi

# The window's thread held for 3 s, as a debugger or a long handler would hold it, while the
# board writes 1 MB/s and drops whatever is not taken at once: the port is read on, so nothing
# is dropped, and every byte arrives, in order. Between the board and the program lie two ptys
# and socat, a few hundred KiB at most, where the hold would leave 3 MB unread.
window_thread=$(sed -n 's/.*in place in process [0-9]*, window thread \([0-9]*\).*/\1/p' "$work/terminal.log" | tail -n 1)
clear_box_and_counters
"$lossy_writer" "$work/board" 1000000 8 "$work/lossy-sent.txt" >"$work/lossy.log" 2>&1 &
lossy_pid=$!
pids+=("$lossy_pid")
sleep 0.5
held=$(zh timeout 120 wine "$rig/wine-serial-rig.exe" --hold "${window_thread:-0}" 3000 2>&1) || held="failed: $held"
wait "$lossy_pid" || true
read -r _ offered _ lost _ refusals <"$work/lossy.log" || true
if [[ $held == *"was held for"* ]] && [ "${lost:-}" = 0 ] && [ "${refusals:-}" = 0 ]; then
    pass "with the window's thread held ($(echo "$held" | tail -n 1 | sed 's/^wine-serial-rig: //')) the board lost none of its $offered bytes"
else
    fail "the held window: ${held//$'\n'/; }; the board: $(cat "$work/lossy.log")"
fi
check_counter Label10 "$(stat -c %s "$work/lossy-sent.txt")" "every byte the board wrote around the hold"
if box_holds "$work/lossy-sent.txt" || box_holds "$work/lossy-sent.txt"; then
    pass "what the board wrote during the hold is in the box whole and in order ($(stat -c %s "$work/lossy-sent.txt") bytes)"
else
    fail "the box's copy of what the board wrote during the hold differs: $(stat -c %s "$work/box.txt") bytes against $(stat -c %s "$work/lossy-sent.txt"), first difference: $(cmp "$work/box.txt" "$work/lossy-sent.txt" 2>&1 | head -n 1)"
fi

# A hold long enough for the reader's queue to fill. The board writes with blocking writes, so
# it loses nothing itself: the reader stops at its 64 MiB bound while the board is still writing,
# and once the window's thread is free it reads on from where it stopped, to the last byte.
big_bytes=$((72 * 1024 * 1024))
seq -f '%015g' 1 $((big_bytes / 16)) >"$work/big.txt"
clear_box_and_counters
cat "$work/big.txt" >"$work/board" &
big_pid=$!
pids+=("$big_pid")
written() { awk '/^wchar:/ { print $2 }' "/proc/$big_pid/io" 2>/dev/null || echo gone; }
zh timeout 120 wine "$rig/wine-serial-rig.exe" --hold "${window_thread:-0}" 25000 >"$work/long-hold.log" 2>&1 &
long_hold=$!
pids+=("$long_hold")
wait_for 600 grep -q holding "$work/long-hold.log" || true
sleep 20
before=$(written)
sleep 3
after=$(written)
wait "$long_hold" || true
if [ "$before" = "$after" ] && [ "$before" != gone ] && [ "$before" -lt "$big_bytes" ]; then
    pass "with the window's thread held long, the reader stopped with the queue full: the board stood at $before of $big_bytes bytes"
else
    fail "with the window's thread held long, the board went from ${before:-?} to ${after:-?} bytes written in 3 s, not standing below $big_bytes ($(tr '\n' ' ' <"$work/long-hold.log"))"
fi
wait_for 1800 eval '! kill -0 "$big_pid" 2>/dev/null' || fail "the board could not write all $big_bytes bytes after the long hold"
type_reference "$big_bytes"
if wait_for 1800 counter_reads Label10 counted; then
    pass "Label10 counts all $big_bytes bytes written during and after the long hold"
else
    fail "after the long hold Label10 does not read $big_bytes (best fit: $(best_fit reference counter))"
fi

# Hex mode.
click_control Option1
clear_box_and_counters
board_says '\x01\xab\x20'
check_box '01 AB 20 ' "十六进制显示 shows 01 AB 20 "
check_counter Label10 3 "the 3 bytes received in hex mode"
click_control Option2

# Close and open again, and receiving goes on.
click_control Command5
if wait_for 100 caption_is 打开串口; then
    click_control Command5
fi
if wait_for 100 caption_is 关闭串口; then
    clear_box_and_counters
    board_says 'again\r\n'
    check_box $'again\n' "after 关闭串口 and 打开串口 the box receives again"
else
    fail "closing and opening again leaves Command5 at $(caption_now screen)"
fi

# Unplugging: the pty's far end goes away, and comes back on the same link.
# The indicator's look: its fill in the middle, and how much of it is red.
indicator_look() { # shot
    convert "$work/$1.png" -crop "$(control_part Shape1 0 0)" +repage "$work/shape.png"
    local fill red
    fill=$(convert "$work/shape.png" -format '%[fx:int(255*p{w/2,h/2}.r)] %[fx:int(255*p{w/2,h/2}.g)] %[fx:int(255*p{w/2,h/2}.b)]' info:)
    red=$(convert "$work/shape.png" -fx '(r>0.7&&g<0.3&&b<0.3)?1:0' -format '%[fx:int(mean*w*h+0.5)]' info:)
    case "$fill" in
    "255 0 0") echo open ;;
    "192 255 255") if [ "$red" -ge 8 ]; then echo lost; else echo closed; fi ;;
    *) echo "unknown (fill $fill, $red red pixels)" ;;
    esac
}
looks() { # wanted
    shot look
    [ "$(indicator_look look)" = "$1" ]
}
if wait_for 50 looks open; then
    kill "$socat_pid" "$board_reader" 2>/dev/null || true
    wait "$socat_pid" "$board_reader" 2>/dev/null || true
    if wait_for 150 looks lost && [ "$(caption_now look)" = 关闭串口 ]; then
        pass "with the board's pty gone, Shape1 shows the lost look and Command5 still reads 关闭串口"
        cp "$work/look.png" "$build/windows-smoke-lost.png"
    else
        fail "with the board's pty gone, Shape1 looks $(indicator_look look) and Command5 reads $(caption_now look)"
    fi
    start_socat
    if wait_for 300 looks open; then
        pass "socat back on the same link: COM1 reopens without a click (Shape1 open again)"
    else
        fail "socat back on the same link: Shape1 looks $(indicator_look look)"
    fi
    board_says 'back\r\n'
    check_box $'again\nback\n' "after the reopening the box receives again"
else
    fail "before the unplug Shape1 looks $(indicator_look look), not open"
fi
# --- 2c. the dialogs of the receive box's menu ---------------------------------------------------
board_says 'dialogs\r\n'
check_menu_dialogs

# --- 2d. high-DPI screens ------------------------------------------------------------------------
# Windows laptops often run at 125, 150 or 200 %: the prefix's LogPixels sets the scale. At each,
# the window is the layout's size times the scale, its captions read as at 100 %, and the box
# takes text; the pictures ($build/windows-dpi-<percent>.png) show the rest to the eye.
dpi_check() { # logpixels
    local dpi=$1 scale percent size wanted
    scale=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
    percent=$((dpi * 100 / 96))
    zh timeout 20 wineserver -k >/dev/null 2>&1 || true
    zh timeout 60 wineserver -w || true
    zh timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >/dev/null 2>&1 || { fail "could not set LogPixels $dpi"; return; }
    zh timeout 60 wineserver -k >/dev/null 2>&1 || true
    zh timeout 60 wineserver -w || true
    start_program || { fail "at $percent %: the program did not start through the rig"; return; }
    window=
    wait_for 600 find_window || { fail "at $percent %: no window"; return; }
    sleep 2
    load_layout "$host/form/ostrel-layout" "$scale"
    place_parts
    size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    wanted="$(layout_px 659)x$(layout_px 400)"
    if [ "$size" = "$wanted" ]; then
        pass "at $percent % (LogPixels $dpi) the window is $size"
    else
        fail "at $percent % (LogPixels $dpi) the window is $size, not $wanted"
    fi
    if wait_for 100 caption_is 打开串口; then
        click_control Command5
        if wait_for 100 caption_is 关闭串口; then
            pass "at $percent % Command5's captions read whole: 打开串口, then 关闭串口"
        else
            fail "at $percent % after the click Command5 reads $(caption_now screen)"
        fi
    else
        fail "at $percent % Command5 reads $(caption_now screen) at start"
    fi
    board_says 'hello\r\n\xc4\xe3\xba\xc3 0123456789\r\n'
    check_box $'hello\n你好 0123456789\n' "at $percent % the box receives, and select all and copy take it"
    shot "dpi-$percent"
    cp "$work/dpi-$percent.png" "$build/windows-dpi-$percent.png"
}
for dpi in 120 144 192; do
    dpi_check "$dpi"
done
load_layout "$host/form/ostrel-layout"
place_parts

zh timeout 20 wineserver -k >/dev/null 2>&1 || true

# --- 2e. a file sent whole, through the rig ------------------------------------------------------
# The file sender's own test program sends a file of every byte value through COM1 (the socat
# pty); what the board receives must be the file, byte for byte.
if [ "$program_only" = 0 ]; then
    sender_test=$(printf '%s\n' "${tests[@]}" | grep '/tst_filesendport\.exe$' || true)
    if [ -z "$sender_test" ]; then
        fail "the Windows build has no tst_filesendport.exe to send a file with"
    else
        head -c 2097152 /dev/urandom >"$work/send.bin"
        printf '\x00\x01\x7f\x80\xfe\xff\r\n\x1a' >>"$work/send.bin"
        before=$(stat -c %s "$work/received.bin")
        rc=0
        WINEPATH=$winepath_value OSTREL_TEST_SEND_PORT=1 OSTREL_TEST_SEND_FILE=$(winpath "$work/send.bin") \
            QT_QPA_PLATFORM=windows zh timeout 600 wine "$rig/wine-serial-rig.exe" \
            "$(winpath "$rig/wine-serial-rig.dll")" "$(winpath "$sender_test")" \
            -o "$(winpath "$work/tst_filesendport-com1.txt"),txt" >"$work/filesend.wine.log" 2>&1 || rc=$?
        size=$(stat -c %s "$work/send.bin")
        received_at_least() { [ "$(stat -c %s "$work/received.bin")" -ge "$1" ]; }
        wait_for 300 received_at_least $((before + size)) || true
        totals=$(grep -m1 '^Totals:' "$work/tst_filesendport-com1.txt" 2>/dev/null || true)
        if [ "$rc" = 0 ] && [[ $totals == *" 0 failed, 0 skipped"* ]] &&
            tail -c +$((before + 1)) "$work/received.bin" | cmp -s - "$work/send.bin"; then
            pass "a file of $size bytes sent through COM1 arrives whole ($(grep -m1 'told of' "$work/tst_filesendport-com1.txt" | sed 's/.*) //'))"
        else
            fail "a file sent through COM1 (exit $rc${totals:+; $totals}): the board got $(($(stat -c %s "$work/received.bin") - before)) of $size bytes"
            grep -E '^(FAIL|QFATAL|QWARN|QINFO)|Loc:' "$work/tst_filesendport-com1.txt" 2>/dev/null | head -n 20 | sed 's/^/     /'
            tail -n 5 "$work/filesend.wine.log" | sed 's/^/     /'
        fi
    fi
    zh timeout 20 wineserver -k >/dev/null 2>&1 || true
fi

# --- 3b. the installer, silently -------------------------------------------------------------
if [ "$program_only" = 0 ]; then
    program_dir=$WINEPREFIX/drive_c/"Program Files"/"Ostrel Terminal"
    shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/"Start Menu"/Programs/$title.lnk
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelTerminal'
    if zh timeout 300 wine "$setup" /S >"$work/setup.log" 2>&1 && zh timeout 120 wineserver -w; then
        pass "silent install (/S) finished"
    else
        fail "silent install (/S) failed or hung"
    fi
    missing=()
    for f in "${expected[@]}" uninstall.exe; do
        [ -f "$program_dir/$f" ] || missing+=("$f")
    done
    [ -f "$shortcut" ] || missing+=("the Start-menu shortcut")
    zh timeout 60 wine reg query "$uninstall_key" /v UninstallString >"$work/reg.log" 2>&1 ||
        missing+=("the uninstall entry")
    if [ ${#missing[@]} -eq 0 ]; then
        pass "installed: the program in Program Files, the Start-menu shortcut and the uninstall entry"
    else
        fail "the installation lacks: ${missing[*]}"
    fi
    # The uninstaller copies itself elsewhere and returns at once; the server says when it is done.
    if zh timeout 300 wine "$program_dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 &&
        zh timeout 120 wineserver -w; then
        left=()
        [ -e "$program_dir" ] && left+=("$(cd "$program_dir" && find . -mindepth 1 | tr '\n' ' ')the folder")
        [ -e "$shortcut" ] && left+=("the shortcut")
        zh timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1 && left+=("the uninstall entry")
        if [ ${#left[@]} -eq 0 ]; then
            pass "silent uninstall removed the folder, the shortcut and the uninstall entry"
        else
            fail "silent uninstall left: ${left[*]}"
        fi
    else
        fail "silent uninstall (/S) failed or hung"
    fi
fi

if [ "$failures" -eq 0 ]; then
    say "all checks passed"
else
    say "$failures check(s) failed"
    exit 1
fi

