#!/usr/bin/env bash
# Sets up, builds and starts the terminal. It builds only the program and the virtual board, in
# Release, into build-release/, with Ninja when it is installed; warnings are shown but do not
# stop the build (scripts/test.sh is where they are errors). With no USB serial adapter plugged
# in and no OSTREL_COM1 given, it first starts the virtual board and points COM1 at it, so the
# program can be tried without hardware; the board stops when the terminal does.
# Usage: scripts/run.sh [terminal arguments...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-release

bash "$here/setup.sh"
generator=()
# A tree keeps the generator it was first configured with.
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF -DBUILD_TESTING=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ostrel-terminal ostrel-board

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
