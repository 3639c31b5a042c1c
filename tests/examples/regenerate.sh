#!/usr/bin/env bash
# Rewrites the golden worksheets and their record listings from the current
# build: bash tests/examples/regenerate.sh BUILD_DIR
# Review every changed listing (git diff tests/examples) before keeping it.
set -euo pipefail
build=${1:?usage: regenerate.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/../.." && pwd)
for doc in "$src"/examples/*.qxt; do
    name=$(basename "$doc" .qxt)
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" \
        "$build/qx2wk1" "$doc" "$src/tests/examples/$name.wk1" </dev/null
    "$build/wk1dump" "$src/tests/examples/$name.wk1" >"$src/tests/examples/$name.wk1.txt"
done
