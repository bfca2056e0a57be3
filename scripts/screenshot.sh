#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture: runs the terminal on a private X server against the
# virtual board, opens the port, sends the time and captures the window. A scale other than 1
# (1.25, 1.5, 2: a high-DPI screen, through QT_SCALE_FACTOR) makes docs/screenshot-<percent>.png.
#
#   scripts/screenshot.sh [BUILD_DIR] [SCALE]     (default: build, 1)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
scale=${2:-1}
percent=$(awk -v s="$scale" 'BEGIN { printf "%d", s * 100 + 0.5 }')
out=$repo/docs/screenshot.png
[ "$percent" = 100 ] || out=$repo/docs/screenshot-$percent.png

terminal=$build/ostrel-terminal
board=$build/board/ostrel-board
layout_tool=$build/form/ostrel-layout
for exe in "$terminal" "$board" "$layout_tool"; do
    if [ ! -x "$exe" ]; then
        echo "screenshot: $exe is not built" >&2
        exit 2
    fi
done
for tool in Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "screenshot: $tool is missing (Debian: xvfb, xdotool, imagemagick)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
source "$repo/scripts/lib/xvfb.sh"
source "$repo/scripts/lib/layout.sh"
pids=()
cleanup() {
    # Newest first: the terminal before the board it talks to, the X server last.
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_for and an X server of our own; the controls' places, from the layout table.
if ! load_layout "$layout_tool" "$scale"; then
    echo "screenshot: $layout_tool printed no layout" >&2
    exit 1
fi

start_xvfb "$work/xvfb.log" 1600x1200 || xvfb_pid=
if [ -z "$xvfb_pid" ]; then
    echo "screenshot: could not start Xvfb" >&2
    exit 1
fi
pids+=("$xvfb_pid")
echo "screenshot: X server on $DISPLAY"

# The board's first line is the path of its end of the pty pair.
"$board" --clock >"$work/board.out" 2>"$work/board.err" &
pids+=("$!")
board_line() { [ -s "$work/board.out" ] && head -n 1 "$work/board.out" | grep -q .; }
if ! wait_for 50 board_line; then
    echo "screenshot: the board printed no port path" >&2
    cat "$work/board.err" >&2
    exit 1
fi
port=$(head -n 1 "$work/board.out")
echo "screenshot: board on $port"

# The terminal must draw on our server, in UTF-8, whatever the caller's environment says.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export LC_ALL=C.UTF-8
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
export OSTREL_COM1=$port
[ "$percent" = 100 ] || export QT_SCALE_FACTOR=$scale
"$terminal" >"$work/terminal.log" 2>&1 &
pids+=("$!")

window=
find_window() { window=$(xdotool search --onlyvisible --name Ostrel 2>/dev/null | head -n 1) && [ -n "$window" ]; }
if ! wait_for 150 find_window; then
    echo "screenshot: the terminal's window did not appear" >&2
    cat "$work/terminal.log" >&2
    exit 1
fi
echo "screenshot: window $window ($(xdotool getwindowname "$window"))"
sleep 1

# Coordinates are in the window's client area (there is no window manager to add a frame):
# Command5 "打开串口" inside Frame4, then Command1 "更新时间".
click_control() {
    local x y
    read -r x y <<<"$(control_center "$1")"
    xdotool mousemove --window "$window" "$x" "$y" click 1
}
click_control Command5
sleep 3
click_control Command1
sleep 2
# Park the pointer so no hover highlight or tooltip ends up in the picture.
xdotool mousemove --window "$window" "$(layout_px 650)" "$(layout_px 395)"
sleep 0.5

others=$(xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$window" || true)
for w in $others; do
    echo "screenshot: note: another window is open: $(xdotool getwindowname "$w" 2>/dev/null)" >&2
done

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "screenshot: wrote ${out#"$repo"/}"
if [ -s "$work/terminal.log" ]; then
    echo "screenshot: the terminal said:" >&2
    sed 's/^/    /' "$work/terminal.log" >&2
fi
