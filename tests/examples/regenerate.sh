#!/usr/bin/env bash
# Rewrites the golden worksheets, their record listings and their grids
# (wk1dump --sheet) from the current build:
#   bash tests/examples/regenerate.sh BUILD_DIR
# Review every changed listing and grid (git diff tests/examples) before
# keeping it: a grid must read like the table a spreadsheet shows.
set -euo pipefail
build=${1:?usage: regenerate.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/../.." && pwd)
for doc in "$src"/examples/*.qxt; do
    name=$(basename "$doc" .qxt)
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" \
        "$build/qx2wk1" "$doc" "$src/tests/examples/$name.wk1" </dev/null
    "$build/wk1dump" "$src/tests/examples/$name.wk1" >"$src/tests/examples/$name.wk1.txt"
    "$build/wk1dump" --sheet "$src/tests/examples/$name.wk1" >"$src/tests/examples/$name.sheet.txt"
done
