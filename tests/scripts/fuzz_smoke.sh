#!/usr/bin/env bash
# Runs every fuzz target for a few seconds from its seed corpus (fuzz/run.sh
# with its own build under the build folder): a crash, a hang over a second,
# a leak or a sanitizer report fails the test. Only in the normal build: the
# sanitizer builds would build and run the very same targets again (they do
# not register it). Without clang++ and libFuzzer the test says so and is
# skipped (exit status 77), never passed.
# Usage: bash fuzz_smoke.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: fuzz_smoke.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: fuzz_smoke.sh QX2WK1 SOURCE_DIR}
build=$(cd "$(dirname "$program")" && pwd)
seconds=${FUZZ_SMOKE_SECONDS:-10}

case $build in
    *-asan | *-tsan)
        echo "fuzz_smoke: skipped: a sanitizer build (the normal build runs the fuzzers)"
        exit 77
        ;;
esac

# clang++ that links a libFuzzer target.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null ||
    ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "fuzz_smoke: skipped: no clang++ that links with -fsanitize=fuzzer (scripts/setup.sh installs clang)"
    exit 77
fi

rc=0
FUZZ_BUILD="$build/fuzz-build" bash "$src/fuzz/run.sh" "$seconds" || rc=$?
case $rc in
    0) echo "fuzz_smoke: every target ran ${seconds} s without a finding" ;;
    1) echo "FAIL: a fuzz target found an input that fails (above; the inputs are in $build/fuzz-build/artifacts)" >&2 ;;
    *)
        echo "FAIL: the fuzz targets did not build or run (exit status $rc)" >&2
        rc=1 # whatever it was, never the status of a skip
        ;;
esac
exit "$rc"
