#!/usr/bin/env bash
# Holds the converter to the outputs of an earlier build on generated
# documents: 300 documents made by tests/differential/gen_docs.py (seed 7)
# covering every command, numbers of every shape, odd bytes, long lines and
# cut-off files, each converted to WK1 and CSV; the exit status and a hash of
# each output must be what tests/differential/expected.txt records.
set -euo pipefail
program=$(realpath "$1") src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$src/tests/differential/gen_docs.py" "$work/docs" 300 7
export OKV=$src/catalog/ CONVERT=$src/catalog/
unset WK1ILCST WK1ILHSW
cd "$work/docs"
for f in d*.qxt; do
    for fmt in wk1 csv; do
        status=0
        "$program" -q -f "$fmt" "$f" "$work/out.$fmt" 2>/dev/null || status=$?
        hash=none
        [ -f "$work/out.$fmt" ] && hash=$(sha256sum <"$work/out.$fmt" | cut -c1-16)
        echo "${f%.qxt} $fmt $status $hash"
        rm -f "$work/out.$fmt"
    done
done >"$work/got.txt"
if ! diff "$src/tests/differential/expected.txt" "$work/got.txt" >"$work/diff.txt"; then
    echo "outputs differ from the recorded ones (< recorded, > now):" >&2
    grep '^[<>]' "$work/diff.txt" | head -40 >&2
    exit 1
fi
echo "generated documents: $(wc -l <"$work/got.txt") outputs as recorded"
