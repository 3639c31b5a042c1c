#!/usr/bin/env bash
# Rewrites the golden worksheets, their record listings, their grids
# (wk1dump --sheet) and their CSV from the current build:
#   bash tests/examples/regenerate.sh BUILD_DIR
# Review every changed listing, grid and CSV (git diff tests/examples) before
# keeping it: a grid must read like the table a spreadsheet shows, and a CSV
# line must hold the same row's values. The NAME.expected files, the cells
# written out by hand, are never written here: a change that the goldens
# take and they do not fails tests/scripts/examples_expected.sh until it has
# been checked against the document and written into them by hand.
set -euo pipefail
build=${1:?usage: regenerate.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/../.." && pwd)
for doc in "$src"/examples/*.qxt; do
    name=$(basename "$doc" .qxt)
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" \
        "$build/qx2wk1" "$doc" "$src/tests/examples/$name.wk1" </dev/null
    "$build/wk1dump" "$src/tests/examples/$name.wk1" >"$src/tests/examples/$name.wk1.txt"
    "$build/wk1dump" --sheet "$src/tests/examples/$name.wk1" >"$src/tests/examples/$name.sheet.txt"
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" \
        "$build/qx2wk1" -f csv "$doc" "$src/tests/examples/$name.csv" </dev/null
done
