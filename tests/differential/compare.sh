#!/usr/bin/env bash
# Converts every document of a folder with two builds of the program and
# compares outputs, exit statuses and messages byte for byte.
# Usage: compare.sh OLD NEW DIR [FORMAT...]
set -uo pipefail
old=$1 new=$2 dir=$3
shift 3
formats=("${@:-wk1}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OKV=$(dirname "$0")/../../catalog/ CONVERT=$(dirname "$0")/../../catalog/
diffs=0 total=0
for doc in "$dir"/*.qxt; do
    for fmt in "${formats[@]}"; do
        total=$((total + 1))
        "$old" -q -f "$fmt" "$doc" "$work/old.$fmt" >"$work/old.out" 2>"$work/old.err"; so=$?
        "$new" -q -f "$fmt" "$doc" "$work/new.$fmt" >"$work/new.out" 2>"$work/new.err"; sn=$?
        if [ "$so" != "$sn" ] || ! cmp -s "$work/old.err" "$work/new.err" ||
            { [ -f "$work/old.$fmt" ] && ! cmp -s "$work/old.$fmt" "$work/new.$fmt"; }; then
            echo "DIFF $doc ($fmt): status $so/$sn"
            diff "$work/old.err" "$work/new.err" | head -5
            diffs=$((diffs + 1))
        fi
        rm -f "$work/old.$fmt" "$work/new.$fmt"
    done
done
echo "$diffs of $total differ"
[ "$diffs" -eq 0 ]
