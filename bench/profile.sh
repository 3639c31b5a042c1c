#!/usr/bin/env bash
# Where the time of a long conversion goes: samples the conversion of the
# 50 MiB report of bench/run.sh with perf and prints the top symbols.
#
# Usage: bash bench/profile.sh [PROGRAM [TOP]]   (default build/qx2wk1, 15)
# Set PERF_RECORD_OPTS to change the sampling (default: -F 4999).
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
top=${2:-15}
command -v perf >/dev/null || die "perf is not installed"
make_workdir

doc="$work/report-50MB.qxt"
write_report "$doc" 50
# shellcheck disable=SC2086
perf record ${PERF_RECORD_OPTS:--F 4999} -o "$work/perf.data" -- "$program" "$doc" "$work/out.wk1" \
    </dev/null >/dev/null 2>"$work/log" || {
    status=$?
    [ "$status" = 1 ] || { cat "$work/log" >&2; die "perf record failed with status $status"; }
}
echo "program: $program"
echo "samples of one conversion of $(awk -v b="$(wc -c <"$doc")" 'BEGIN { printf "%.1f", b / 1048576 }') MiB, top $top symbols (self time):"
# One line a symbol: share, object, name (template arguments left out).
perf report -i "$work/perf.data" --stdio --no-children -F overhead,dso,sym 2>/dev/null |
    awk '/^#/ || NF == 0 { next }
        {
            sub(/[ \t]+$/, "")
            while (gsub(/<[^<>]*>/, "\001")) {}
            gsub(/\001/, "<>")
            print
        }' |
    head -n "$top"
