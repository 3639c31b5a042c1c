#!/usr/bin/env bash
# Many small documents: the converter's batch mode against one process per
# document.
#
# Usage: bash bench/batch.sh [PROGRAM]   (default: build/qx2wk1 of the project)
#
# Generates 5000 documents of about 4 KB, of the bundled examples' kinds,
# each with its profile beside it. Then, alternately, three times each:
#   xargs    xargs -P NPROC running one `PROGRAM IN OUT` per document
#   batch    PROGRAM -d OUTDIR -j NPROC INPUT...
#   batch-1  PROGRAM -d OUTDIR -j 1 INPUT...
# and prints the wall-time medians, the speed-up of the batch mode over
# xargs and how the batch mode scales from one thread to all cores. When the
# program has no batch mode only the xargs side is measured.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
make_workdir
build_helpers

count=5000
rounds=3
cores=$(nproc)

docs="$work/docs"
mkdir "$docs"
awk -v count="$count" -v dir="$docs" -v examples="$project_dir/examples" -f "$bench_dir/gen_small.awk"
# Short relative names keep the command line small; every run starts in $docs.
cd "$docs"
inputs=(*.qxt)
[ "${#inputs[@]}" = "$count" ] || die "generated ${#inputs[@]} documents instead of $count"
for input in "${inputs[@]}"; do printf '%s %s\n' "$input" "../out/${input%.qxt}.wk1"; done >"$work/pairs"
kib=$(cat "${inputs[@]}" | wc -c | awk '{ printf "%.0f", $1 / 1024 }')

echo "program:   $program"
echo "documents: $count, $kib KiB in all"
echo "cores:     $cores"

fresh_out() {
    rm -rf "$work/out"
    mkdir "$work/out"
}

# run_side SIDE: one timed run of SIDE; sets m_wall and m_cpu (the cpu of
# every process involved) and checks that every worksheet was written.
run_side() {
    fresh_out
    case $1 in
        xargs) measure -i "$work/pairs" -o "$work/log" -- xargs -P "$cores" -n 2 "$program" ;;
        batch) measure -o "$work/log" -- "$program" -d ../out -j "$cores" "${inputs[@]}" ;;
        batch-1) measure -o "$work/log" -- "$program" -d ../out -j 1 "${inputs[@]}" ;;
    esac
    local written
    written=$(find "$work/out" -name '*.wk1' | wc -l)
    if [ "$m_status" != 0 ] || [ "$written" != "$count" ]; then
        echo "$1: status $m_status, $written of $count worksheets written:" >&2
        head -n 5 "$work/log" >&2
        exit 1
    fi
    : >"$work/log"
}

# The batch mode exists when it converts one document into the given folder.
probe="$work/probe"
mkdir "$probe"
"$work/rusage" -o "$work/probe.log" "$program" -d "$probe" -j 1 "${inputs[0]}" >"$work/probe.status"
read -r probe_status _ <"$work/probe.status"
sides=(xargs)
if [ -f "$probe/${inputs[0]%.qxt}.wk1" ] && { [ "$probe_status" = 0 ] || [ "$probe_status" = 1 ]; }; then
    sides+=(batch batch-1)
else
    echo "batch mode: not supported by this program (-d OUTDIR -j N exited $probe_status: $(head -n 1 "$work/probe.log")); measuring xargs only"
fi

# Warm-up: the documents in the page cache, and the two sides must agree.
for side in "${sides[@]}"; do
    run_side "$side"
    rm -rf "$work/out-$side"
    mv "$work/out" "$work/out-$side"
done
if [ "${#sides[@]}" -gt 1 ]; then
    if diff -rq "$work/out-xargs" "$work/out-batch" >/dev/null && diff -rq "$work/out-xargs" "$work/out-batch-1" >/dev/null; then
        echo "outputs:   batch and xargs worksheets identical"
    else
        echo "outputs:   batch and xargs worksheets DIFFER"
    fi
fi
rm -rf "$work"/out-*

declare -A walls cpus
for ((r = 0; r < rounds; r++)); do
    for side in "${sides[@]}"; do
        run_side "$side"
        walls[$side]+="$m_wall "
        cpus[$side]+="$m_cpu "
    done
done

echo
printf '%-8s %12s %12s %12s\n' side "wall s" "CPU s" "docs/s"
declare -A wall
for side in "${sides[@]}"; do
    wall[$side]=$(tr ' ' '\n' <<<"${walls[$side]}" | median)
    cpu=$(tr ' ' '\n' <<<"${cpus[$side]}" | median)
    awk -v s="$side" -v w="${wall[$side]}" -v c="$cpu" -v n="$count" 'BEGIN { printf "%-8s %12.3f %12.3f %12.0f\n", s, w, c, n / w }'
done
echo "(medians of $rounds runs; xargs and batch use $cores processes or threads, batch-1 one thread)"
echo
if [ "${#sides[@]}" -gt 1 ]; then
    awk -v x="${wall[xargs]}" -v b="${wall[batch]}" -v b1="${wall[batch-1]}" -v n="$count" -v p="$cores" 'BEGIN {
        printf "speed-up over xargs: %.2f   (target >= 3)\n", x / b
        printf "single-thread rate:  %.0f docs/s\n", n / b1
        printf "rate with -j %d:     %.0f docs/s\n", p, n / b
        printf "efficiency:          %.2f   (rate ratio %.2f / %d cores; target >= 0.7)\n", (b1 / b) / p, b1 / b, p
    }'
else
    echo "speed-up over xargs: n/a (no batch mode)"
fi
