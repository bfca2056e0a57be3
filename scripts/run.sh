#!/usr/bin/env bash
# Sets up, builds and starts the terminal. With no USB serial adapter plugged in and no
# OSTREL_COM1 given, it first starts the virtual board and points COM1 at it, so the program can
# be tried without hardware; the board stops when the terminal does.
# Usage: scripts/run.sh [terminal arguments...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build

bash "$here/setup.sh"
bash "$here/build.sh" "$build"

shopt -s nullglob
adapters=(/dev/ttyUSB* /dev/ttyACM*)
shopt -u nullglob

if [ ${#adapters[@]} -eq 0 ] && [ -z "${OSTREL_COM1:-}" ]; then
    board=$build/board/ostrel-board
    if [ ! -x "$board" ]; then
        echo "run: $board is not built" >&2
        exit 1
    fi

    work=$(mktemp -d)
    board_pid=
    stop_board() {
        if [ -n "$board_pid" ]; then
            kill "$board_pid" 2>/dev/null || true
            wait "$board_pid" 2>/dev/null || true
        fi
        rm -rf "$work"
    }
    trap stop_board EXIT
    # Without these a signal would end the script without running the EXIT trap.
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # The board's first line on stdout is the device path of its end of the pty pair.
    mkfifo "$work/board.out"
    "$board" >"$work/board.out" &
    board_pid=$!
    port=
    read -r -t 10 port <"$work/board.out" || true
    if [ -z "$port" ]; then
        echo "run: the virtual board printed no device path" >&2
        exit 1
    fi
    export OSTREL_COM1=$port
    echo "No serial adapter found: using the virtual board on $port as COM1 (OSTREL_COM1)"
fi

"$build/ostrel-terminal" "$@"
