#!/usr/bin/env bash
# The whole check, as CI runs it: set-up, a warning-free build and the test suite, the same
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, and the packaging checks.
# Usage: scripts/test.sh [--quick]   (--quick: the first build and suite only)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
stages=0

bash scripts/setup.sh desktop-file-utils appstream dpkg-dev clang libclang-rt-14-dev
bash scripts/check-layers.sh
bash scripts/build.sh "$root/build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
stages=$((stages + 1))

if [ "${1:-}" != "--quick" ]; then
    echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    BUILD_TYPE=Debug bash scripts/build.sh "$root/build-asan" -DOSTREL_SANITIZE=ON \
        -DOSTREL_BUILD_BENCH=OFF
    # The flood test sends 8 MiB a mode here instead of 64: the sanitizers slow it many times over.
    OSTREL_FLOOD_MIB=8 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"
    stages=$((stages + 1))

    echo "== fuzzers"
    bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
    stages=$((stages + 1))

    if [ -f scripts/validate-packaging.sh ]; then
        echo "== packaging"
        bash scripts/validate-packaging.sh "$root/build"
        stages=$((stages + 1))
    fi
fi

echo "stages: $stages passed, 0 failed"
