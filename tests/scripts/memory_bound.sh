#!/usr/bin/env bash
# Memory does not grow with the document: a document without a command is
# one row of cells (16 384 of them in CSV and XLSX, each a full line of 230
# characters), and /dev/zero is an input that never ends. For WK1, CSV and
# XLSX, a 32 MiB line without a '[' and /dev/zero for a second (then SIGINT)
# must each keep the peak resident set under 8 MiB: of the program, and of
# the process it makes the workbook in; so must the widest row followed by
# a thousand rows without cells, which the CSV writes as lines of empty
# fields. (bench/memory.sh gives the figures
# for longer inputs.)
# Only in the normal build: the sanitizers' shadow memory is no measure.
# Usage: bash memory_bound.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: memory_bound.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: memory_bound.sh QX2WK1 SOURCE_DIR}
build=$(cd "$(dirname "$program")" && pwd)
case $build in
    *-asan | *-tsan)
        echo "memory_bound: sanitizer build, skipped (its shadow memory is no measure)"
        exit 0
        ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((32 << 20)) /dev/zero | tr '\0' 'w' >"$work/line.qxt"
# The widest row there can be (4 MiB of text), then a thousand rows without
# a cell and one with: each of those rows is a CSV line of 16 383 commas.
{
    printf '[a"Gap";"Rows"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n'
    head -c $((4 << 20)) /dev/zero | tr '\0' 'w'
    printf '[R\n%.0s' $(seq 1000)
    printf 'x[N\n[nR]\n[Z\n'
} >"$work/gap.qxt"
export OKV=$src/catalog/ CONVERT=$src/catalog/ TMPDIR=$work
unset WK1ILCST WK1ILHSW

# The peak is measured on the child itself by bench/rusage.c, a process too
# small to count (a child's peak includes what it held before its exec).
command -v cc >/dev/null || {
    echo "FAIL: no C compiler (cc) to build bench/rusage.c" >&2
    exit 1
}
cc -O2 -o "$work/rusage" "$src/bench/rusage.c"

# peak SECONDS ARGS...: runs the program (for SECONDS, then SIGINT, when
# SECONDS is not 0) and prints its exit status (124: stopped by the signal
# after SECONDS) and the peak resident set in KiB, the largest of the
# process and of those it waited for.
peak() {
    local seconds=$1
    shift
    if [ "$seconds" = 0 ]; then
        "$work/rusage" "$program" "$@"
    else
        "$work/rusage" timeout -s INT "$seconds" "$program" "$@"
    fi | awk '{ print $1, $4 }'
}

status=0
for format in wk1 csv xlsx; do
    while read -r what seconds want input; do
        read -r rc kib < <(peak "$seconds" -q -f "$format" -p "$src/examples/memo.@qx" "$input" "$work/out.$format")
        if [ "$rc" -ne "$want" ]; then
            echo "FAIL: $format, $what: exit status $rc, expected $want" >&2
            status=1
        elif [ "$kib" -ge 8192 ]; then
            echo "FAIL: $format, $what: a peak of $kib KiB, not under 8 MiB" >&2
            status=1
        fi
        rm -f "$work/out.$format"
    done <<EOF
the-line 0 1 $work/line.qxt
the-gap 0 1 $work/gap.qxt
dev-zero 1 124 /dev/zero
EOF
done
[ "$status" -ne 0 ] || echo "memory_bound: WK1, CSV and XLSX stay under 8 MiB on one long row, below it and on /dev/zero"
exit "$status"
