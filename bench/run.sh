#!/usr/bin/env bash
# Conversion speed against a plain byte loop over the same file.
#
# Usage: bash bench/run.sh [PROGRAM]   (default: build/qx2wk1 of the project)
#
# Generates a long financial report of about 1 MiB that stays within the
# worksheet's rows, and the same body repeated to 5 and 50 MiB (whose rows
# mostly pass the worksheet's last row: the converter leaves those cells out
# and exits 1, which counts as success here). For each document: one warm-up,
# then eleven rounds alternating the conversion and the byte loop (a run of
# the small documents takes a few milliseconds, whose median over fewer
# rounds moves with whatever else the machine does). Prints per
# document the median CPU seconds (user + system) of both, their ratio, the
# conversion's throughput and peak memory; then the wall time of converting
# each bundled example; then the cost of ten times the input; and last the
# ratio on the 50 MiB document.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
make_workdir
build_helpers

rounds=${BENCH_ROUNDS:-11}
example_runs=20

# convert_once DOC: one conversion of DOC; statuses other than 0 and 1 stop
# the benchmark with the program's message.
convert_once() {
    local doc=$1
    measure -o "$work/log" -- "$program" "$doc" "${doc%.*}.wk1"
    if [ "$m_status" != 0 ] && [ "$m_status" != 1 ]; then
        echo "conversion of $(basename "$doc") failed with status $m_status:" >&2
        tail -n 5 "$work/log" >&2
        exit 1
    fi
    : >"$work/log"
}

echo "program:  $program"
echo "machine:  $(nproc) cores, $(uname -r)"
echo

declare -A conv_cpu ratio
names=(1MB 5MB 50MB)
declare -A copies=([1MB]=1 [5MB]=5 [50MB]=50)

printf '%-8s %9s %10s %10s %7s %8s %9s %6s\n' document "size MiB" "conv CPU s" "loop CPU s" ratio "MiB/s" "peak MiB" exit
for name in "${names[@]}"; do
    doc="$work/report-$name.qxt"
    write_report "$doc" "${copies[$name]}"
    mib=$(awk -v b="$(wc -c <"$doc")" 'BEGIN { printf "%.2f", b / 1048576 }')

    convert_once "$doc"
    status=$m_status
    measure -- "$work/byteloop" "$doc"
    conv=() loop=() rss=0
    for ((r = 0; r < rounds; r++)); do
        convert_once "$doc"
        conv+=("$m_cpu")
        [ "$m_rss" -gt "$rss" ] && rss=$m_rss
        measure -- "$work/byteloop" "$doc"
        [ "$m_status" = 0 ] || die "byte loop failed on $doc"
        loop+=("$m_cpu")
    done
    c=$(printf '%s\n' "${conv[@]}" | median)
    l=$(printf '%s\n' "${loop[@]}" | median)
    conv_cpu[$name]=$c
    ratio[$name]=$(awk -v c="$c" -v l="$l" 'BEGIN { printf "%.1f", (l > 0 ? c / l : 0) }')
    awk -v n="$name" -v mib="$mib" -v c="$c" -v l="$l" -v rss="$rss" -v st="$status" 'BEGIN {
        printf "%-8s %9s %10.3f %10.3f %7.1f %8.1f %9.1f %6s\n", n, mib, c, l, (l > 0 ? c / l : 0), (c > 0 ? mib / c : 0), rss / 1024, st
    }'
    if [ "$name" = 1MB ] && [ "$status" != 0 ]; then
        echo "note: the 1 MiB document did not fit the worksheet (status $status)"
    fi
done
rm -f "$work"/report-*

echo
printf '%-10s %12s %12s\n' example "median ms" "min ms"
for example in report memo pricelist; do
    doc="$project_dir/examples/$example.qxt"
    "$work/rusage" "$program" "$doc" "$work/$example.wk1" >/dev/null
    "$work/rusage" -n "$example_runs" "$program" "$doc" "$work/$example.wk1" >"$work/runs"
    awk '$1 != 0 { bad = $1 } END { exit bad }' "$work/runs" || die "conversion of $example failed"
    med=$(awk '{ print $2 * 1000 }' "$work/runs" | median)
    min=$(awk '{ print $2 * 1000 }' "$work/runs" | sort -g | head -n 1)
    printf '%-10s %12.2f %12.2f\n' "$example" "$med" "$min"
done

echo
echo "(ratio: conversion CPU / byte loop CPU; scaling-10x: CPU(50MB) / CPU(5MB), target <= 11; examples: wall time of $example_runs runs, target < 3 ms)"
awk -v a="${conv_cpu[50MB]}" -v b="${conv_cpu[5MB]}" 'BEGIN { printf "scaling-10x: %.2f\n", (b > 0 ? a / b : 0) }'
echo "ratio-50MB: ${ratio[50MB]}"
