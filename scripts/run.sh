#!/usr/bin/env bash
# Sets up, builds and starts the terminal. It builds only the program and the virtual board, in
# Release, into build-release/, with Ninja when it is installed; warnings are shown but do not
# stop the build (scripts/test.sh is where they are errors). With no USB serial adapter plugged
# in and no OSTREL_COM1 given, it starts the terminal with --virtual-board, which starts the
# virtual board and points COM1 at it, so the program can be tried without hardware; the board
# stops when the terminal does.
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

# The program starts the board itself, beside it in the build folder, and stops it on exit.
if [ ${#adapters[@]} -eq 0 ] && [ -z "${OSTREL_COM1:-}" ]; then
    echo "No serial adapter found: using the virtual board as COM1 (ostrel-terminal --virtual-board)"
    exec "$build/ostrel-terminal" --virtual-board "$@"
fi
exec "$build/ostrel-terminal" "$@"
