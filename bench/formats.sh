#!/usr/bin/env bash
# The cost of each worksheet format on one long document.
#
# Usage: bash bench/formats.sh [PROGRAM] [MIB]   (default: build/qx2wk1, 50)
#
# Generates the long financial report, its body of about 1 MiB repeated MIB
# times, and converts it to WK1, XLSX and CSV: one warm-up each, then rounds
# in turn, three of them, or eleven for a document of under 10 MiB, whose
# conversions take a few milliseconds (BENCH_ROUNDS sets the count). Prints
# per format the median CPU seconds (user + system),
# the ratio to WK1, the highest peak memory, the exit status, the rows and
# the output's size; then the figures against their aims: XLSX under 16 MiB
# and CSV under 4 MiB of peak memory, CSV within 1.2 times the CPU of WK1.
# WK1 leaves out the rows past its 8191st (exit 1), XLSX and CSV keep them up
# to row 1 048 576.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
mib=${2:-50}
make_workdir
build_helpers
rounds=${BENCH_ROUNDS:-$((mib < 10 ? 11 : 3))}
formats=(wk1 xlsx csv)

doc="$work/report.qxt"
write_report "$doc" "$mib"
echo "program:  $program"
echo "machine:  $(nproc) cores, $(uname -r)"
echo "document: $(awk -v b="$(wc -c <"$doc")" 'BEGIN { printf "%.1f MiB", b / 1048576 }')"
echo

# convert_once FORMAT: one conversion to report.FORMAT; statuses other than
# 0 and 1 stop the benchmark with the program's message.
convert_once() {
    local format=$1
    measure -o "$work/log" -- "$program" -f "$format" "$doc" "$work/report.$format"
    if [ "$m_status" != 0 ] && [ "$m_status" != 1 ]; then
        echo "conversion to $format failed with status $m_status:" >&2
        tail -n 5 "$work/log" >&2
        exit 1
    fi
    : >"$work/log"
}

declare -A cpu rss status
declare -A runs
for f in "${formats[@]}"; do
    convert_once "$f"
    status[$f]=$m_status
    rss[$f]=0
    runs[$f]=""
done
for ((r = 0; r < rounds; r++)); do
    for f in "${formats[@]}"; do
        convert_once "$f"
        runs[$f]+="$m_cpu "
        [ "$m_rss" -gt "${rss[$f]}" ] && rss[$f]=$m_rss
    done
done

# The rows each output holds.
rows_of() {
    case $1 in
        wk1) "$(dirname "$program")/wk1dump" --json "$work/report.wk1" 2>/dev/null |
            awk -F': ' '/"last_row"/ { gsub(/[ ,]/, "", $2); print $2 + 1; exit }' ;;
        xlsx) unzip -p "$work/report.xlsx" xl/worksheets/sheet1.xml | head -c 2000 |
            sed -n 's/.*<dimension ref="[A-Z]*1:[A-Z]*\([0-9]*\)".*/\1/p' ;;
        csv) wc -l <"$work/report.csv" ;;
    esac
}

printf '%-6s %9s %9s %9s %6s %9s %10s\n' format "CPU s" "vs WK1" "peak MiB" exit rows "size MiB"
for f in "${formats[@]}"; do
    # shellcheck disable=SC2086
    cpu[$f]=$(printf '%s\n' ${runs[$f]} | median)
    awk -v f="$f" -v c="${cpu[$f]}" -v w="${cpu[wk1]}" -v rss="${rss[$f]}" -v st="${status[$f]}" \
        -v rows="$(rows_of "$f")" -v size="$(wc -c <"$work/report.$f")" 'BEGIN {
        printf "%-6s %9.3f %9.2f %9.1f %6s %9s %10.1f\n", f, c, (w > 0 ? c / w : 0), rss / 1024, st, rows, size / 1048576
    }'
done
echo
awk -v x="${rss[xlsx]}" -v c="${rss[csv]}" -v cc="${cpu[csv]}" -v wc="${cpu[wk1]}" 'BEGIN {
    printf "XLSX peak memory %.1f MiB (aim < 16): %s\n", x / 1024, (x < 16 * 1024 ? "met" : "missed")
    printf "CSV peak memory  %.1f MiB (aim < 4):  %s\n", c / 1024, (c < 4 * 1024 ? "met" : "missed")
    printf "CSV CPU %.2f x WK1 (aim <= 1.2):       %s\n", (wc > 0 ? cc / wc : 0), (cc <= 1.2 * wc ? "met" : "missed")
}'
