#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from its committed
# seed corpus; any crash or broken invariant fails the run.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=$root/build-fuzz

bash "$root/scripts/setup.sh" clang libclang-rt-14-dev
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
    -DBUILD_TESTING=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

export QT_QPA_PLATFORM=offscreen
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$root/fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    log=$build/$name.log
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$build/$name-" "$work" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz: $name failed (artifacts in $build)"
        exit 1
    fi
    execs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || echo "?")
    echo "fuzz: $name ran $execs inputs in ${seconds}s without a fault"
    rm -rf "$work"
done
