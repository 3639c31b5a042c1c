#!/usr/bin/env bash
# The recipes for archives spread over many hosts, run on this one with GNU
# parallel: one process per document (`parallel qx2wk1 {} OUT/{/.}.wk1`), and
# the batch mode per shard of the file list (`parallel -n N qx2wk1 -d OUT`)
# with a report per shard merged by cat. Every worksheet must be its golden
# file.
# Usage: bash batch_parallel.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
parallel=/usr/bin/parallel
[[ -x $parallel ]] || { echo "FAIL: GNU parallel is not installed at $parallel" >&2; exit 1; }
export OKV=$top/catalog/ CONVERT=$top/catalog/ TMPDIR=$work
unset WK1ILCST WK1ILHSW
examples=("$top"/examples/*.qxt)

check() {
    local out=$1 doc name
    for doc in "${examples[@]}"; do
        name=$(basename "$doc" .qxt)
        cmp -s "$out/$name.wk1" "$top/tests/examples/$name.wk1" || fail "$out: $name.wk1 is not the golden file"
    done
}

mkdir "$work/one"
"$parallel" --will-cite -j 4 "$program" -q {} "$work/one/{/.}.wk1" ::: "${examples[@]}" </dev/null ||
    fail "one process per document: parallel exited $?"
check "$work/one"

mkdir "$work/shards"
"$parallel" --will-cite -j 2 -n 2 "$program" -q -d "$work/shards" --report "$work/shards-{#}.jsonl" {} \
    ::: "${examples[@]}" </dev/null || fail "shards: parallel exited $?"
check "$work/shards"
cat "$work/"shards-*.jsonl >"$work/report.jsonl"
python3 - "$work/report.jsonl" "${#examples[@]}" <<'PY' || fail "shards: the merged report is not one object per document"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert len(lines) == int(sys.argv[2]), lines
assert all(l["status"] == 0 and l["error"] is None for l in lines), lines
PY

if [[ $failures -gt 0 ]]; then
    echo "batch_parallel: $failures failures" >&2
    exit 1
fi
echo "batch_parallel: GNU parallel per document and per shard gives the golden worksheets"
