#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS, all at once, then prints
# each target's final libFuzzer statistics (executions, cov:, ft:, corp:)
# and any input that crashed, hung for over a second, leaked or ran out of
# memory.
#
#   bash fuzz/run.sh SECONDS [JOBS]
#
# With JOBS, each target runs that many libFuzzer jobs side by side
# (-jobs=JOBS -workers=JOBS, each for SECONDS) sharing the target's corpus.
#
# Environment:
#   FUZZ_BUILD    the build folder (default: build-fuzz in the source tree);
#                 the corpora grow in FUZZ_BUILD/corpus/<target>/, failing
#                 inputs land in FUZZ_BUILD/artifacts/<target>/, the logs in
#                 FUZZ_BUILD/logs/<target>/
#   FUZZ_TARGETS  the targets to run (default: "convert profile catalog wk1dump batch")
#   FUZZ_FLAGS    further libFuzzer flags for every target
#
# Exit status: 0 when no target found anything, 1 when one did, 2 when the
# targets could not be built.
set -euo pipefail
seconds=${1:?usage: run.sh SECONDS [JOBS]}
jobs=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=${FUZZ_BUILD:-$src/build-fuzz}
targets=${FUZZ_TARGETS:-convert profile catalog wk1dump batch}
mkdir -p "$build"
build=$(cd "$build" && pwd)

declare -A dict=([convert]=qx_text.dict [profile]=profile.dict [catalog]=catalog.dict [wk1dump]=wk1.dict [batch]=qx_text.dict)
# The most bytes an input may have: documents and profiles of a few pages,
# worksheets of a few hundred cells.
declare -A max_len=([convert]=4096 [profile]=4096 [catalog]=4096 [wk1dump]=8192 [batch]=512)

if ! { cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 &&
    cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; }; then
    echo "fuzz: the targets do not build; see $build/configure.log and $build/build.log" >&2
    tail -n 30 "$build/configure.log" "$build/build.log" >&2
    exit 2
fi

bash "$here/seeds.sh" "$src" "$build/corpus"

# The targets' scratch folders go in a folder of this run, removed at the
# end, so that a target that dies leaves nothing behind elsewhere.
# Memory-backed when it can be: every conversion syncs its worksheet.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/qx2wk1-fuzz-run.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

for t in $targets; do
    [ -n "${dict[$t]:-}" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    mkdir -p "$build/artifacts/$t" "$build/logs/$t"
    rm -f "$build/logs/$t"/*.log
    flags=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len="${max_len[$t]}"
        -dict="$here/${dict[$t]}" -artifact_prefix="$build/artifacts/$t/" -print_final_stats=1)
    [ -n "$jobs" ] && flags+=(-jobs="$jobs" -workers="$jobs")
    # shellcheck disable=SC2206
    flags+=(${FUZZ_FLAGS:-})
    # -jobs writes each job's log as fuzz-N.log in the working folder.
    (cd "$build/logs/$t" && exec env QX2WK1_FUZZ_DIR="$scratch" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
        "$build/fuzz_$t" "${flags[@]}" "$build/corpus/$t" >"$build/logs/$t/main.log" 2>&1) &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || true; done
pids=()

# The statistics of a log: its last status line and the executions it did.
for t in $targets; do
    execs=0
    last=
    # With jobs, the main log repeats a job's; each job has a log of its own.
    logs=("$build/logs/$t/main.log")
    [ -n "$jobs" ] && logs=("$build/logs/$t"/fuzz-*.log)
    for log in "${logs[@]}"; do
        [ -f "$log" ] || continue
        line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
        [ -n "$line" ] || continue
        n=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1 || true)
        [ -n "$n" ] || n=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
        execs=$((execs + n))
        last=$line
    done
    files=$(find "$build/corpus/$t" -type f | wc -l)
    printf '%-8s execs: %s  corpus files: %s\n         %s\n' "$t" "$execs" "$files" "${last:-no statistics (see $build/logs/$t)}"
    found=$(find "$build/artifacts/$t" -type f -newer "$build/configure.log" | sort)
    if [ -n "$found" ]; then
        status=1
        echo "         found:"
        sed 's/^/           /' <<<"$found"
        grep -hE '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz check failed|ALARM|.*Timeout)' \
            "$build/logs/$t"/*.log | sort -u | head -n 10 | sed 's/^/           /'
    fi
done
exit "$status"
