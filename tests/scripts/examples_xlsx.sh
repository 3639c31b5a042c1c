#!/usr/bin/env bash
# Converts every bundled example with the built program, compares each
# worksheet with its golden file, and reads it back with the independent WK1
# reader of tests/js (the npm package xlsx, installed there by the test
# command with `npm ci`).
# Usage: bash examples_xlsx.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: examples_xlsx.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: examples_xlsx.sh QX2WK1 SOURCE_DIR}

if ! command -v node >/dev/null; then
    echo "FAIL: node is not installed" >&2
    exit 1
fi
if [ ! -d "$src/tests/js/node_modules/xlsx" ]; then
    echo "FAIL: $src/tests/js/node_modules is missing; run 'npm ci' in tests/js" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for doc in "$src"/examples/*.qxt; do
    name=$(basename "$doc" .qxt)
    rc=0
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work" \
        "$program" "$doc" "$work/$name.wk1" </dev/null >"$work/$name.log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAIL: $name: qx2wk1 exited with $rc" >&2
        cat "$work/$name.log" >&2
        status=1
        continue
    fi
    if ! cmp -s "$work/$name.wk1" "$src/tests/examples/$name.wk1"; then
        echo "FAIL: $name.wk1 differs from tests/examples/$name.wk1" >&2
        status=1
    fi
done
# The conversions leave no spool behind.
if [ -n "$(find "$work" -name 'qx2wk1-cells-*' -print -quit)" ]; then
    echo "FAIL: a cell spool was left behind" >&2
    status=1
fi

node "$src/tests/js/check_examples.js" "$work" || status=1
exit "$status"
