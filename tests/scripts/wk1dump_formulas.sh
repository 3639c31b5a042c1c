#!/usr/bin/env bash
# Checks what wk1dump shows of formulas, in a WK1 file and in a WKS file of
# the older release (tests/fixtures/wk1dump/worksheets.py writes both): the
# stored result, a number or the text of the STRING record after the
# FORMULA, in the grid and in the JSON, and the formula as text in the JSON
# and the record listing, an opcode no reader knows named there.
# Usage: bash wk1dump_formulas.sh PATH-TO-QX2WK1 SOURCE-DIR (wk1dump lies beside qx2wk1)
set -euo pipefail
program=${1:?usage: wk1dump_formulas.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: wk1dump_formulas.sh QX2WK1 SOURCE_DIR}
dump=$(dirname "$program")/wk1dump
python=/usr/bin/python3
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$src/tests/fixtures/wk1dump/worksheets.py" "$work"

# Runs wk1dump, which must succeed, and compares its output with the
# expected text on standard input.
expect_output() {
    local what=$1
    shift
    cat >"$work/expected"
    local rc=0
    "$@" >"$work/actual" 2>"$work/stderr" || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "$what: exited with $rc: $(head -c 500 "$work/stderr")"
    elif ! diff -u "$work/expected" "$work/actual" >&2; then
        fail "$what: output differs (above: - expected, + actual)"
    fi
}

# The grids: text results left-aligned, running on into empty cells (C1);
# numbers in their formats; the WKS default width of 10 from its WINDOW1.
expect_output "formulas.wk1 --sheet" "$dump" --sheet "$work/formulas.wk1" <<'EOF'
        A          B        C        D
 1 Price          12.50 abababababababab
 2 Qty                4 PRICE
 3 Total         $50.00
 4 Size        big
 5 Sum             16.5
 6 Twice             33
 7 Square       -156.25
 8 Nested          58.5
 9 Test               1
10 Unknown            0
11 Pi          1.570796
12 Mixed           29.2
13 Pick        two
14 Word        café
EOF
expect_output "formulas.wks --sheet" "$dump" --sheet "$work/formulas.wks" <<'EOF'
       A          B
1 Base                3
2 Double              6
3 Today       15-Mar-23
4 Text        wks
EOF

# The formula cells of the JSON and the FORMULA and STRING records of the
# listing: address, stored result, formula, display.
for name in formulas.wk1 formulas.wks; do
    rc=0
    "$dump" --json "$work/$name" >"$work/$name.json" 2>"$work/stderr" || rc=$?
    [ "$rc" -eq 0 ] || fail "$name --json: exited with $rc: $(head -c 500 "$work/stderr")"
    rc=0
    "$dump" "$work/$name" >"$work/$name.list" 2>"$work/stderr" || rc=$?
    [ "$rc" -eq 0 ] || fail "$name: exited with $rc: $(head -c 500 "$work/stderr")"
done
"$python" - "$work" <<'PY' || fail "formula cells (above)"
import json, math, re, sys
folder = sys.argv[1]
want = {
    'formulas.wk1': ('WK1', [
        ('B3', 50.0, 'B1*B2', '$50.00'),
        ('B4', 'big', '@IF($B$3>40,"big","small")', None),
        ('B5', 16.5, '@SUM($B$1..$B$2)', '16.5'),
        ('B6', 33.0, '($B$1+$B$2)*2', '33'),
        ('B7', -156.25, '-$B$1^2', '-156.25'),
        ('B8', 58.5, '$B$1-($B$2-$B$3)', '58.5'),
        ('B9', 1.0, '$B$1>10#AND#$B$2<5', '1'),
        ('B10', 0.0, '$B$1 op 0x7A', '0'),
        ('B11', math.pi / 2, '@PI*0.5', '1.570796'),
        ('B12', 29.2, '$B1+@ROUND($B$3/3,1)', '29.2'),
        ('B13', 'two', '@CHOOSE(1,"one","two")', None),
        ('B14', 'caf\u00e9', '"caf"&"\u00e9"', None),
        ('C1', 'abababababababab', '@REPEAT("ab",8)', None),
        ('C2', 'PRICE', '@UPPER(A1)', None),
    ]),
    'formulas.wks': ('WKS', [
        ('B2', 6.0, 'B1*2', '6'),
        ('B3', 45000.0, '@TODAY', '15-Mar-23'),
        ('B4', 'wks', '"w"&"ks"', None),
    ]),
}
def listed(text):  # as the listing quotes worksheet bytes
    return ''.join('\\' + ch if ch in '"\\' else ch if ' ' <= ch < '\x7f' else f'\\x{ord(ch):02X}' for ch in text)
bad = []
for name, (kind, formulas) in want.items():
    doc = json.load(open(f'{folder}/{name}.json'))
    listing = open(f'{folder}/{name}.list', encoding='latin-1').read().splitlines()
    if doc['kind'] != kind or doc['fault'] is not None:
        bad.append(f'{name}: kind {doc["kind"]}, fault {doc["fault"]}')
    cells = {c['address']: c for c in doc['cells']}
    if len(cells) != len(doc['cells']):
        bad.append(f'{name}: a cell twice')
    got_formulas = [c['address'] for c in doc['cells'] if c['type'] == 'formula']
    if sorted(got_formulas) != sorted(a for a, *_ in formulas):
        bad.append(f'{name}: formula cells {got_formulas}')
    for address, value, text, display in formulas:
        c = cells.get(address, {})
        if (c.get('type'), c.get('value'), c.get('formula'), c.get('display')) != ('formula', value, text, display):
            bad.append(f'{name} {address}: {c}')
        place = f' col={ord(address[0]) - 65} row={int(address[1:]) - 1} '
        records = [line for line in listing if place in line]
        if not any(' FORMULA ' in r and f' formula="{listed(text)}"' in r for r in records):
            bad.append(f'{name} {address}: FORMULA listed as {records}')
        if isinstance(value, str) and not any(' STRING ' in r and r.endswith(f' text="{listed(value)}"') for r in records):
            bad.append(f'{name} {address}: no STRING record listed for {value!r}: {records}')
for what in bad:
    print(what, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# A formula whose stored result is not a number and that has no STRING
# record after it (here the record after it is for another cell) shows ERR,
# its value null; the STRING record of no formula changes nothing.
"$python" - "$work/formulas.wk1" "$work/loose.wk1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'\x33\x00\x09\x00\xff\x01\x00\x03\x00big\x00')  # the STRING of B4
data[at + 7:at + 9] = struct.pack('<H', 4)  # now for B5
open(sys.argv[2], 'wb').write(data)
PY
expect_output "loose STRING --sheet" "$dump" --sheet --rows 4:5 --cols B "$work/loose.wk1" <<'EOF'
      B
4      ERR
5     16.5
EOF
"$dump" --json "$work/loose.wk1" | "$python" -c '
import json, sys
cells = {c["address"]: c for c in json.load(sys.stdin)["cells"]}
b4, b5 = cells["B4"], cells["B5"]
sys.exit(not (b4["value"] is None and b4["display"] == "ERR" and b5["value"] == 16.5))' ||
    fail "loose STRING --json: B4 is not ERR, or B5 changed"

[ "$failures" -eq 0 ]
