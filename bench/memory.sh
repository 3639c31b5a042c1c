#!/usr/bin/env bash
# Peak memory on documents without commands, which are one row of cells.
#
# Usage: bash bench/memory.sh [PROGRAM] [MIB] [SECONDS]
#        (default: build/qx2wk1, 200, 10)
#
# For WK1, CSV and XLSX: a line of MIB MiB of letters without a '[' (so no
# command at all), the same of words and line ends, and /dev/zero as the
# document for SECONDS seconds (then SIGINT). Prints the peak resident set
# of each run (of the program and of the process it makes a workbook in,
# whichever is larger), its exit status (124 for /dev/zero: timeout's, once
# the signal ended the run) and the time, and the figures
# against the aim: under 8 MiB for every one.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
mib=${2:-200}
seconds=${3:-10}
make_workdir
build_helpers
profile=$project_dir/examples/memo.@qx
head -c "$((mib << 20))" /dev/zero | tr '\0' 'w' >"$work/line.qxt"
{ yes 'plain words of a document, 12 and 34.5, without a command' || true; } | head -c "$((mib << 20))" >"$work/words.qxt"
echo "program: $program"
echo "inputs:  ${mib} MiB line, ${mib} MiB of words, /dev/zero for ${seconds} s"
echo
printf '%-6s %-10s %12s %8s %8s\n' format input peak_KiB status wall_s
worst=0
for format in wk1 csv xlsx; do
    for input in line words zero; do
        if [ "$input" = zero ]; then
            measure -- timeout -s INT "$seconds" "$program" -q -f "$format" -p "$profile" /dev/zero "$work/out.$format"
        else
            measure -- "$program" -q -f "$format" -p "$profile" "$work/$input.qxt" "$work/out.$format"
        fi
        printf '%-6s %-10s %12s %8s %8s\n' "$format" "$input" "$m_rss" "$m_status" "$m_wall"
        [ "$m_rss" -gt "$worst" ] && worst=$m_rss
        rm -f "$work/out.$format"
    done
done
echo
awk -v w="$worst" 'BEGIN { printf "peak-memory: %.1f MiB at most (aim: under 8 MiB) %s\n", w / 1024, w < 8192 ? "ok" : "OVER" }'
