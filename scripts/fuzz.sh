#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side, one process each, for the
# same bounded time from each one's committed seed corpus; any crash or broken invariant fails
# the run.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default: $FUZZ_SECONDS, else 60)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
build=$root/build-fuzz

if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz: the time per target must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi

bash "$root/scripts/setup.sh" clang libclang-rt-14-dev
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
    -DBUILD_TESTING=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# One process per target: each fuzzer uses one core, and the run takes as long as one target.
names=()
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$work/$name
    mkdir "$corpus"
    cp -r "$root/fuzz/corpus/${name#fuzz_}"/. "$corpus"/ 2>/dev/null || true
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$build/$name-" "$corpus" >"$build/$name.log" 2>&1 &
    pids+=("$!")
    names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets were built in $build/fuzz" >&2
    exit 1
fi
echo "fuzz: ${#names[@]} targets side by side, ${seconds}s each"

failed=0
for i in "${!names[@]}"; do
    name=${names[i]}
    log=$build/$name.log
    if wait "${pids[i]}"; then
        execs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || echo "?")
        echo "fuzz: $name ran $execs inputs in ${seconds}s without a fault"
    else
        tail -n 40 "$log"
        echo "fuzz: $name failed (log and artifacts in $build)"
        failed=$((failed + 1))
    fi
done
pids=()
[ "$failed" -eq 0 ]
