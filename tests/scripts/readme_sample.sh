#!/usr/bin/env bash
# The README's sample document and profile ("What a document and a profile
# look like") convert as it says: the code block after each
# "<!-- readme-sample: NAME -->" line is taken out of README.md, the document
# (ten lines) is converted with the profile found beside it, and the grid
# wk1dump --sheet shows is the one the README prints.
# Usage: bash readme_sample.sh BUILD/qx2wk1 SOURCE_DIR (wk1dump lies beside qx2wk1)
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
dump=$(dirname "$program")/wk1dump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

# The blocks, each into $work/NAME.
awk -v dir="$work" '
    /^<!-- readme-sample: .* -->$/ { name = $3; want = 1; next }
    want && /^```/ { want = 0; inside = 1; file = dir "/" name; printf "" >file; next }
    inside && /^```/ { inside = 0; close(file); next }
    inside { print >file }
' "$top/README.md"

for f in sales.qxt sales.@qx sheet; do
    [[ -s $work/$f ]] || fail "README.md has no readme-sample block $f"
done
if [[ $failures -eq 0 ]]; then
    [[ $(wc -l <"$work/sales.qxt") -eq 10 ]] ||
        fail "the README's sample document has $(wc -l <"$work/sales.qxt") lines, not the ten it says"
    rc=0
    (cd "$work" && env -u WK1ILCST -u WK1ILHSW OKV="$top/catalog" CONVERT="$top/catalog" \
        "$program" sales.qxt sales.wk1 </dev/null >"$work/out" 2>"$work/err") || rc=$?
    if [[ $rc -ne 0 || -s $work/err ]]; then
        fail "qx2wk1 sales.qxt sales.wk1: exit $rc: $(cat "$work/err")"
    elif ! "$dump" --sheet "$work/sales.wk1" | sed 's/ *$//' >"$work/got" 2>"$work/err"; then
        fail "wk1dump --sheet sales.wk1: $(cat "$work/err")"
    elif ! diff -u "$work/sheet" "$work/got" >"$work/diff"; then
        fail "the README's grid is not what wk1dump --sheet shows of sales.wk1 (README, then program):"
        cat "$work/diff" >&2
    fi
fi

if [[ $failures -ne 0 ]]; then
    echo "readme_sample: $failures check(s) failed" >&2
    exit 1
fi
echo "readme_sample: the README's document and profile convert to the grid it shows"
