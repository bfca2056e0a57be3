#!/usr/bin/env bash
# The whole check, as CI runs it: set-up, a warning-free build and the test suite, the same
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, and the packaging checks. Each stage prints a header and its wall time; the first that
# fails ends the run.
# Usage: scripts/test.sh [--quick]   (--quick: set-up, the first build and the suite only)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

quick=false
case ${1:-} in
    "") ;;
    --quick) quick=true ;;
    *)
        echo "usage: scripts/test.sh [--quick]" >&2
        exit 2
        ;;
esac

now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds() { printf '%d.%d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }

run_start=$(now_ms)
names=()
times=()
summary() { # failed-stage-count
    echo "== stage times"
    for i in "${!names[@]}"; do
        printf '  %-44s %10s\n' "${names[i]}" "$(seconds "${times[i]}")"
    done
    printf '  %-44s %10s\n' "total" "$(seconds $(($(now_ms) - run_start)))"
    echo "stages: $((${#names[@]} - $1)) passed, $1 failed"
}

# stage NAME COMMAND...: runs one stage under its own header and times it. The command runs in
# a subshell with errexit on, so a stage made of several commands stops at its first failure.
stage() {
    local name=$1 start rc
    shift
    echo "== $name"
    start=$(now_ms)
    set +e
    (
        set -e
        "$@"
    )
    rc=$?
    set -e
    names+=("$name")
    times+=($(($(now_ms) - start)))
    echo "== $name: $([ "$rc" -eq 0 ] && echo passed || echo FAILED) in $(seconds "${times[-1]}")"
    if [ "$rc" -ne 0 ]; then
        summary 1
        exit 1
    fi
}

setup() {
    if $quick; then
        bash scripts/setup.sh
    else
        bash scripts/setup.sh desktop-file-utils appstream dpkg-dev man-db lintian clang \
            libclang-rt-14-dev
    fi
}

build_and_suite() {
    bash scripts/build.sh "$root/build"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
}

sanitized_suite() {
    BUILD_TYPE=Debug bash scripts/build.sh "$root/build-asan" -DOSTREL_SANITIZE=ON \
        -DOSTREL_BUILD_BENCH=OFF
    # The flood test sends 8 MiB a mode here instead of 64: the sanitizers slow it many times over.
    OSTREL_FLOOD_MIB=8 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"
}

stage "set-up" setup
stage "layers: no include points up" bash scripts/check-layers.sh
stage "build (warnings as errors) and the suite" build_and_suite
if ! $quick; then
    stage "the suite under ASan and UBSan" sanitized_suite
    stage "fuzzers, ${FUZZ_SECONDS:-60} s each, side by side" bash scripts/fuzz.sh
    # The .deb built twice in Release and compared, lintian, the validators, and the man page
    # against the glossary, the options and the environment.
    stage "packaging: two builds, lintian, manual" \
        bash scripts/validate-packaging.sh "$root/build"
    # The cross build (Qt for mingw is cached after its first build), its zip and its installer,
    # checked under Wine.
    stage "Windows: cross build, zip, installer, Wine" bash scripts/test-windows.sh "$root/build-windows"
fi
summary 0
