#!/usr/bin/env bash
# The library's manual (man/qx2wk1.3): no warnings from either formatter,
# man renders it with its QX2WK1(3) heading, and it names the header of each
# interface and the functions the README's examples use.
# Usage: bash library_manual.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
top=$(cd "$2" && pwd)
page=$top/man/qx2wk1.3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

out=$(groff -man -ww -z "$page" 2>&1) || fail "groff -man -ww -z qx2wk1.3 failed"
[[ -z $out ]] || fail "groff -man -ww -z qx2wk1.3: $out"
out=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint qx2wk1.3 failed"
[[ -z $out ]] || fail "mandoc -T lint qx2wk1.3: $out"
if MANPAGER=cat man -l "$page" >"$work/man.txt" 2>"$work/man.err"; then
    grep -q '^QX2WK1(3)' "$work/man.txt" || fail "man -l qx2wk1.3: no QX2WK1(3) heading in the rendering"
    for name in qx2wk1/qx2wk1.h qx2wk1/qx2wk1_c.h qx2wk1::Converter qx2wk1_convert_to_cells \
        qx2wk1_result_free qx2wk1.read QX2WK1_VERSION_MAJOR pkg-config; do
        grep -qF -- "$name" "$work/man.txt" || fail "the manual does not name $name"
    done
else
    fail "man -l qx2wk1.3: $(cat "$work/man.err")"
fi
if [[ $failures -ne 0 ]]; then
    echo "library_manual: $failures check(s) failed" >&2
    exit 1
fi
echo "library manual: lints clean, renders, names both interfaces"
