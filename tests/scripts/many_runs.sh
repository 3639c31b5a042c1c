#!/usr/bin/env bash
# Many runs at once. 32 conversions of different documents, all started
# together into one folder, give the same worksheets byte for byte as the
# same conversions one after another, and leave nothing else in the folder
# or in TMPDIR. 8 conversions of one document to one output path at once all
# succeed and leave exactly one worksheet there, the one a single run writes,
# and no temporary file.
# Usage: bash many_runs.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: many_runs.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: many_runs.sh QX2WK1 SOURCE_DIR}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/seq" "$work/par" "$work/same" "$work/tmp"
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

convert() {
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work/tmp" \
        "$program" "$@" </dev/null
}

# Document i: the report's table with i rows of figures of its own, so that
# every worksheet differs in its cells, its extent and its column widths.
for i in $(seq 1 32); do
    cp "$src/examples/report.@qx" "$work/in/doc$i.@qx"
    awk -v n="$i" 'BEGIN {
        split("Revenue Costs Rent Wages", item, " ")
        print "[s1]"
        print "[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]"
        printf "[c1;27]Statement %d[N\n", n
        print "[e3][b1;\"\";0;0]Item[b2;\"\";0;0]Units[b3;\"\";0;0]Amount[b4;\"\";0;0]Change[R"
        for (r = 1; r <= n * 3; r++)
            printf "[b1;\"\";0;0]%s %d[b2;\"\";0;0]%d[b3;\"\";0;0]$%d.%02d[b4;\"\";0;0]%d%%[R\n",
                item[1 + r % 4], r, r * n, r * 37 + n, r % 100, r - n
        print "[N"
        printf "[p4]%s[N\n", substr("Notes on the figures of this statement, in a line of varying length.", 1, 20 + n)
        print "[nR]"
        print "[Z"
    }' >"$work/in/doc$i.qxt"
done

for i in $(seq 1 32); do
    convert "$work/in/doc$i.qxt" "$work/seq/doc$i.wk1" 2>"$work/seq.log" || fail "doc$i alone: exit status $?: $(cat "$work/seq.log")"
done
# Every document gives a worksheet of its own.
[ "$(md5sum "$work/seq"/*.wk1 | cut -d' ' -f1 | sort -u | wc -l)" -eq 32 ] || fail "the 32 worksheets are not all different"

pids=()
for i in $(seq 1 32); do
    convert "$work/in/doc$i.qxt" "$work/par/doc$i.wk1" 2>"$work/par$i.log" &
    pids+=($!)
done
for i in $(seq 1 32); do
    wait "${pids[$((i - 1))]}" || fail "doc$i among 32 at once: exit status $?: $(cat "$work/par$i.log")"
done
for i in $(seq 1 32); do
    cmp -s "$work/seq/doc$i.wk1" "$work/par/doc$i.wk1" || fail "doc$i among 32 at once differs from doc$i alone"
done
others=$(cd "$work/par" && find . -mindepth 1 ! -name 'doc*.wk1'; cd "$work/tmp" && find . -mindepth 1)
[ -z "$others" ] || fail "32 at once left behind: $(tr '\n' ' ' <<<"$others")"
[ "$(find "$work/par" -name 'doc*.wk1' | wc -l)" -eq 32 ] || fail "32 at once did not write 32 worksheets"

# One output path, eight writers; an older file is there to be replaced.
printf 'an older worksheet\n' >"$work/same/out.wk1"
pids=()
for j in $(seq 1 8); do
    convert "$work/in/doc32.qxt" "$work/same/out.wk1" 2>"$work/same$j.log" &
    pids+=($!)
done
for j in $(seq 1 8); do
    wait "${pids[$((j - 1))]}" || fail "writer $j of 8 on one path: exit status $?: $(cat "$work/same$j.log")"
done
cmp -s "$work/same/out.wk1" "$work/seq/doc32.wk1" || fail "8 writers on one path left a worksheet unlike a single run's"
others=$(cd "$work/same" && find . -mindepth 1 ! -name out.wk1; cd "$work/tmp" && find . -mindepth 1)
[ -z "$others" ] || fail "8 writers on one path left behind: $(tr '\n' ' ' <<<"$others")"

[ "$status" -eq 0 ] && echo "many_runs: 32 documents at once as one by one, 8 writers of one path leave one worksheet"
exit "$status"
