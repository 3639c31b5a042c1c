#!/usr/bin/env bash
# Checks the worksheet views of wk1dump (--sheet and --json): the grids of the
# bundled examples against their golden files, a hand-made worksheet of
# number formats and label layouts, the JSON cells against the record
# listing, the terminal attributes, numbers past what their formats show,
# what every view shows of a truncated file, standard input, --version, and
# the exit status for malformed files and bad arguments
# (tests/scripts/wk1dump_failures.sh has every failure).
# Usage: bash wk1dump_views.sh PATH-TO-QX2WK1 SOURCE-DIR (wk1dump lies beside qx2wk1)
set -euo pipefail
program=${1:?usage: wk1dump_views.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: wk1dump_views.sh QX2WK1 SOURCE_DIR}
dump=$(cd "$(dirname "$program")" && pwd)/wk1dump
examples=$src/tests/examples
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

# Compares the output of a command with the expected text on standard input.
expect_output() {
    local what=$1
    shift
    cat >"$work/expected"
    local rc=0
    "$@" >"$work/actual" 2>"$work/stderr" || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "$what: exited with $rc"
        cat "$work/stderr" >&2
    elif ! diff -u "$work/expected" "$work/actual" >&2; then
        fail "$what: output differs (above: - expected, + actual)"
    fi
}

# Runs a command that must fail with the given status and print a pattern
# on standard error and nothing on standard output.
expect_failure() {
    local what=$1 want=$2 pattern=$3
    shift 3
    local rc=0
    "$@" >"$work/actual" 2>"$work/stderr" || rc=$?
    if [ "$rc" -ne "$want" ]; then
        fail "$what: exit status $rc, expected $want"
    elif ! grep -q -- "$pattern" "$work/stderr"; then
        fail "$what: standard error lacks '$pattern':"
        cat "$work/stderr" >&2
    elif [ -s "$work/actual" ]; then
        fail "$what: printed on standard output"
    fi
}

# The grids of the examples, whole.
for wk1 in "$examples"/*.wk1; do
    name=$(basename "$wk1" .wk1)
    expect_output "$name --sheet" "$dump" --sheet "$wk1" <"$examples/$name.sheet.txt"
done

# A worksheet of number formats (column B, with the case named in column A)
# and label layouts. WINDOW1 makes fixed 2 the default format; column D is
# hidden; row 18 has an unprotected BLANK in B and a number in C.
"$python" - "$work/cases.wk1" <<'PY'
import struct, sys
def rec(op, body): return struct.pack('<HH', op, len(body)) + body
def cell(op, col, row, fmt, rest): return rec(op, bytes([fmt]) + struct.pack('<HH', col, row) + rest)
def label(col, row, text, fmt=0xFF): return cell(0x0F, col, row, fmt, text + b'\0')
def number(col, row, fmt, v): return cell(0x0E, col, row, fmt, struct.pack('<d', v))
def integer(col, row, fmt, v): return cell(0x0D, col, row, fmt, struct.pack('<h', v))
def blank(col, row, fmt): return cell(0x0C, col, row, fmt, b'')
numbers = [  # case, format byte, value (an int is an INTEGER record)
    ("fixed 2", 0x82, 1234.567), ("fixed 2 tie", 0x82, 2.675), ("fixed 0 -0.4", 0x80, -0.4),
    ("sci 2", 0x92, 123456.0), ("sci 1", 0x91, -0.000125), ("currency 2", 0xA2, -1234.5),
    ("comma 0", 0xC0, 1234567.0), ("integer", 0xC0, -5), ("percent 1", 0xB1, 0.12345),
    ("general", 0xF1, 1 / 3), ("general big", 0xF1, 1.5e12), ("too wide", 0xA2, 123456789.0),
    ("+/-", 0xF0, 3.0), ("date", 0xF2, 45365.0), ("time", 0xF8, 0.75), ("hidden", 0xF6, 5.0),
    ("default", 0xFF, 3.0),
]
cells = b''
for row, (name, fmt, v) in enumerate(numbers):
    cells += label(0, row, b"'" + name.encode())
    cells += integer(1, row, fmt, v) if isinstance(v, int) else number(1, row, fmt, v)
r = len(numbers)
cells += label(0, r, b"'a label that runs on over empty cells") + blank(1, r, 0x00) + number(2, r, 0xF1, 1.0)
cells += label(0, r + 1, b"'cut at its column as B is taken") + label(1, r + 1, b"'x")
cells += label(1, r + 2, b'"right') + label(1, r + 3, b'^mid') + label(1, r + 4, b'\\-=')
cells += label(0, r + 5, b'"a right-aligned label too long')
cells += label(0, r + 6, b"'caf\xe9 \xa0 bell\x07")
cells += label(3, r + 7, b"'hidden") + number(4, r + 7, 0xF1, 7.0)
window = struct.pack('<HHBBH', 0, 0, 0x02, 0, 9) + bytes(24)
out = (rec(0, b'\x06\x04') + rec(6, struct.pack('<HHHH', 0, 0, 4, r + 7)) + rec(7, window) +
       rec(8, struct.pack('<HB', 0, 14)) + rec(8, struct.pack('<HB', 1, 11)) + rec(8, struct.pack('<HB', 2, 6)) +
       rec(0x64, bytes([0x08]) + bytes(31)) + cells + rec(1, b''))
open(sys.argv[1], 'wb').write(out)
PY
expect_output "formats and labels --sheet" "$dump" --sheet "$work/cases.wk1" <<'EOF'
         A            B       C       E
 1 fixed 2          1234.57
 2 fixed 2 tie         2.68
 3 fixed 0 -0.4           0
 4 sci 2           1.23E+05
 5 sci 1           -1.3E-04
 6 currency 2    ($1,234.50)
 7 comma 0        1,234,567
 8 integer               (5)
 9 percent 1          12.3%
10 general       0.33333333
11 general big      1.5E+12
12 too wide      ***********
13 +/-                  +++
14 date           14-Mar-24
15 time            06:00 PM
16 hidden
17 default             3.00
18 a label that runs on over    1
19 cut at its colx
20                    right
21                   mid
22               -=-=-=-=-=-
23 a right-aligned label too long
24 café ƒ bell�
25                                       7
EOF

# A window of rows and columns: the label of A3 runs on into it.
expect_output "report --rows 3:7 --cols B:C" "$dump" --sheet --rows 3:7 --cols b:C "$examples/report.wk1" <<'EOF'
     B        C
3 ollars; amounts in
4
5 Units  Amount
6  1,250  $48,210.50
7   (820) (31,400.00)
EOF
expect_output "report --rows=11 --cols=D" "$dump" --sheet --rows=11 --cols=D "$examples/report.wk1" <<'EOF'
      D
11 18.25%
EOF

# The JSON cells match the record listing, record for record, and a few
# cells of the report and the memo are what they show.
for wk1 in "$examples"/*.wk1 "$work/cases.wk1"; do
    name=$(basename "$wk1" .wk1)
    "$dump" "$wk1" >"$work/$name.list"
    rc=0
    "$dump" --json "$wk1" >"$work/$name.json" || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "$name --json: exited with $rc"
        continue
    fi
    "$python" - "$work/$name.list" "$work/$name.json" "$name" <<'PY' || fail "$name --json: cells differ from the listing"
import json, re, sys
listing, doc, name = open(sys.argv[1]).read().splitlines(), json.load(open(sys.argv[2])), sys.argv[3]
cells = {(c["row"], c["column"]): c for c in doc["cells"]}
bad = []
def check(ok, what):
    if not ok: bad.append(what)
def text(escaped):
    raw = re.sub(rb'\\x([0-9A-F]{2})|\\(.)', lambda m: bytes([int(m[1], 16)]) if m[1] else m[2],
                 escaped.encode())
    return raw.decode('latin-1').replace('\xa0', '\u0192')
records = 0
for line in listing:
    m = re.match(r'\S+ (LABEL|INTEGER|NUMBER|BLANK) len=\d+ (?:col=(\d+) row=(\d+) fmt=0x(..)\S*(?: value=(\S+)| text="(.*)")?)?', line)
    if not m: continue
    if m[1] == 'BLANK':
        body = bytes.fromhex(line.split('len=5 ')[1].replace(' ', ''))
        col, row, fmt = body[1] | body[2] << 8, body[3] | body[4] << 8, body[0]
    else:
        col, row, fmt = int(m[2]), int(m[3]), int(m[4], 16)
    records += 1
    c = cells.get((row, col))
    if c is None:
        bad.append(f'no cell at row {row} column {col}')
        continue
    check(c["type"] == m[1].lower(), f'{c["address"]}: type {c["type"]}')
    check(c["format_byte"] == fmt and c["protected"] == bool(fmt & 0x80), f'{c["address"]}: format')
    colname = ''.join(chr(65 + d) for d in ([col // 26 - 1] if col >= 26 else []) + [col % 26])
    check(c["address"] == f'{colname}{row + 1}', f'{c["address"]}: address of row {row} column {col}')
    if m[1] == 'LABEL':
        check(c["prefix"] + c["value"] == text(m[6]), f'{c["address"]}: label {c["value"]!r}')
    elif m[1] != 'BLANK':
        check(c["value"] == float(m[5]), f'{c["address"]}: value {c["value"]}')
check(records == len(doc["cells"]), f'{len(doc["cells"])} cells for {records} cell records')
known = {
    'report': [("B1", "label", "Second Quarter Results 2024", "left", None),
               ("B6", "integer", 1250, None, "1,250"), ("C6", "number", 48210.5, None, "$48,210.50"),
               ("C7", "number", -31400, None, "(31,400.00)"), ("D6", "number", 0.125, None, "12.5%"),
               ("B9", "label", "-", "right", None), ("C11", "number", 7355.25, None, "$7,355.25")],
    'memo': [("A9", "label", "Monday. The caf\u00e9 on the ground floor stays open during the move.", "left", None),
             ("A11", "label", "Each team has a budget of \u00a3150 for new equipment. Submit requests through", "left", None)],
    'cases': [("B12", "number", 123456789, None, "***********"), ("B16", "number", 5, None, ""),
              ("B17", "number", 3, None, "3.00"), ("B22", "label", "-=", "repeat", None),
              ("A24", "label", "caf\u00e9 \u00a0 bell\u0007".replace("\u00a0", "\u0192"), "left", None)],
}
by_address = {c["address"]: c for c in doc["cells"]}
for address, kind, value, align, display in known.get(name, []):
    c = by_address.get(address, {})
    check(c.get("type") == kind and c.get("value") == value and c.get("align") == align and
          c.get("display") == display, f'{address}: {c}')
if name == 'report':
    check(doc["range"]["from"] == "A1" and doc["range"]["to"] == "D14", f'range {doc["range"]}')
    check(doc["column_widths"] == {"A": 19, "B": 7, "C": 12, "D": 7} and doc["default_width"] == 9, 'widths')
    check(by_address["C6"]["format"] == "currency" and by_address["C6"]["decimals"] == 2, 'C6 format')
if name == 'cases':
    check(doc["hidden_columns"] == ["D"] and doc["default_format"]["format"] == "fixed", 'hidden, default')
for what in bad: print(f'{name}: {what}', file=sys.stderr)
sys.exit(1 if bad else 0)
PY
done

# At a terminal, labels are dim and unprotected cells underlined: the Qty
# column of the price list is open for entry. In a pipe there are no escapes.
"$python" - "$dump" "$examples/pricelist.wk1" >"$work/tty" <<'PY'
import os, subprocess, sys
master, slave = os.openpty()
child = subprocess.Popen([sys.argv[1], '--sheet', '--rows', '6', '--cols', 'A:D', sys.argv[2]],
                         stdin=subprocess.DEVNULL, stdout=slave)
os.close(slave)
out = b''
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:  # the child has gone
        break
    if not chunk:
        break
    out += chunk
child.wait()
sys.stdout.buffer.write(out.replace(b'\r\n', b'\n'))
PY
# shellcheck disable=SC2016  # the $ is the currency sign
printf '6 \e[2mDesk lamp, brass\e[0m               $49.95 \e[4m     0 \e[0m\e[2mDL-210\e[0m\n' >"$work/tty.expected"
if ! tail -n 1 "$work/tty" | cmp -s - "$work/tty.expected"; then
    fail "terminal attributes: $(tail -n 1 "$work/tty" | od -c | head -n 8)"
fi
for wk1 in "$examples"/*.wk1; do
    if grep -q $'\e' "$work/$(basename "$wk1" .wk1).json" || "$dump" --sheet "$wk1" | grep -q $'\e'; then
        fail "$(basename "$wk1"): escape codes in a pipe"
    fi
done

# Numbers past every date, time and count that a format makes of them, as
# numbers and as formula results: filled with asterisks where they do not
# fit, never made integers they do not fit in (the sanitizer build checks).
"$python" - "$work/huge.wk1" <<'PY'
import struct, sys
def rec(op, body): return struct.pack('<HH', op, len(body)) + body
def number(col, row, fmt, v): return rec(0x0E, bytes([fmt]) + struct.pack('<HHd', col, row, v))
def formula(col, row, fmt, v): return rec(0x10, bytes([fmt]) + struct.pack('<HHdH', col, row, v, 1) + b'\x03')
cells = b''
rows = [(0xF2, 1e300), (0xF9, -1e300), (0xF8, 1e300), (0xFB, 9.3e18), (0xF0, -1e300), (0xF0, 2.5), (0x82, 1e300),
        (0xF1, -1e300)]  # date, date, time, time, +/-, +/-, fixed 2, general
for row, (fmt, v) in enumerate(rows):
    cells += number(0, row, fmt, v) + formula(1, row, fmt, v)
open(sys.argv[1], 'wb').write(rec(0, b'\x06\x04') + rec(8, struct.pack('<HB', 0, 12)) + cells + rec(1, b''))
PY
expect_output "huge numbers --sheet" "$dump" --sheet "$work/huge.wk1" <<'EOF'
       A          B
1 *********************
2 *********************
3    12:00 AM 12:00 AM
4    00:00:00 00:00:00
5 *********************
6          ++       ++
7 *********************
8     -1E+300  -1E+300
EOF

# A file cut in the middle of a record (the NUMBER at 000670 of the report),
# a cell outside the worksheet, a missing file, bad arguments.
head -c $((0x670 + 9)) "$examples/report.wk1" >"$work/cut.wk1"
"$python" - "$work/cases.wk1" "$work/outside.wk1" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b"'fixed 2\x00")  # the text of A1; its column is 4 bytes before
data[at - 4:at - 2] = (256).to_bytes(2, 'little')
open(sys.argv[2], 'wb').write(data)
PY
outside_at=$(grep -m 1 "text=\"'fixed 2\"" "$work/cases.list" | cut -d ' ' -f 1)
for view in --sheet --json; do
    expect_failure "missing file $view" 2 "missing.wk1: No such file or directory" "$dump" "$view" "$work/missing.wk1"
done

# Every view shows what was read before the fault, then reports it: the
# records before 000670, the grid of the cells before it (B6 is the last),
# the JSON of those cells with the fault at its end.
expect_shown() {
    local what=$1 pattern=$2
    shift 2
    local rc=0
    "$@" >"$work/actual" 2>"$work/stderr" || rc=$?
    if [ "$rc" -ne 1 ]; then
        fail "$what: exit status $rc, expected 1"
    elif ! grep -q -- "$pattern" "$work/stderr"; then
        fail "$what: standard error lacks '$pattern': $(cat "$work/stderr")"
    fi
}
cut_fault="malformed at offset 000670: record body cut off (13 bytes announced, 5 left)"
expect_shown "cut file listing" "$cut_fault" "$dump" "$work/cut.wk1"
awk '$1 < "000670"' "$examples/report.wk1.txt" | diff -u - "$work/actual" >&2 ||
    fail "cut file listing: not the records before 000670 (above: - expected, + actual)"
expect_shown "cut file --sheet" "$cut_fault" "$dump" --sheet "$work/cut.wk1"
diff -u - "$work/actual" >&2 <<'EOF' || fail "cut file --sheet: grid differs (above: - expected, + actual)"
            A            B        C         D       E        F
 1                    Second Quarter Results 2024
 2
 3 All figures in US dollars; amounts in parentheses are losses.
 4
 5 Line item          Units  Amount      Change
 6 Revenue             1,250
 7
 8
 9
10
11
12
13
14
EOF
expect_shown "cut file --json" "$cut_fault" "$dump" --json "$work/cut.wk1"
"$python" - "$work/actual" "$work/report.json" <<'PY' || fail "cut file --json: not the cells before 000670"
import json, sys
cut, whole = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
n = len(cut["cells"])
assert n == 8 and cut["cells"] == whole["cells"][:n] and cut["cells"][-1]["address"] == "B6", cut["cells"][-1:]
assert cut["fault"] == {"offset": 0x670, "reason": "record body cut off (13 bytes announced, 5 left)"}, cut["fault"]
assert whole["fault"] is None and cut["range"] == whole["range"] and cut["column_widths"] == whole["column_widths"]
PY
# A cell outside the worksheet: the cells before it (none), then the fault.
expect_shown "cell outside --sheet" "offset $outside_at: cell at column 256" "$dump" --sheet "$work/outside.wk1"
[ "$(head -n 1 "$work/actual")" = "         A            B       C       E" ] ||
    fail "cell outside --sheet: grid header '$(head -n 1 "$work/actual")'"
expect_shown "cell outside --json" "offset $outside_at: cell at column 256" "$dump" --json "$work/outside.wk1"
"$python" -c '
import json, sys
doc = json.load(open(sys.argv[1]))
sys.exit(not (doc["cells"] == [] and doc["fault"]["offset"] == int(sys.argv[2], 16)))' "$work/actual" "$outside_at" ||
    fail "cell outside --json: $(tail -n 5 "$work/actual")"

# Standard input ("-", from a file or a pipe) reads as the file does, and
# "--" ends the options, so that a file may be named "-".
cp "$examples/report.wk1" "$work/-"
for view in listing --sheet --json; do
    args=()
    if [ "$view" != listing ]; then args=("$view"); fi
    "$dump" "${args[@]}" "$examples/report.wk1" >"$work/want"
    for how in redirect pipe dashdash; do
        rc=0
        # shellcheck disable=SC2002  # a pipe, not a file, on standard input
        case $how in
            redirect) "$dump" "${args[@]}" - <"$examples/report.wk1" >"$work/got" 2>"$work/stderr" || rc=$? ;;
            pipe) cat "$examples/report.wk1" | "$dump" "${args[@]}" - >"$work/got" 2>"$work/stderr" || rc=$? ;;
            dashdash) (cd "$work" && "$dump" "${args[@]}" -- - >"$work/got" 2>"$work/stderr" </dev/null) || rc=$? ;;
        esac
        if [ "$rc" -ne 0 ] || ! cmp -s "$work/want" "$work/got"; then
            fail "standard input ($how, $view): exit status $rc, $(wc -c <"$work/got") bytes of $(wc -c <"$work/want"): $(head -c 300 "$work/stderr")"
        fi
    done
done

# --version prints the project's version, as the build gives it.
version=$(sed -n 's/^project(qx2wk1 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
expect_output "--version" "$dump" --version <<<"wk1dump $version"

while IFS= read -r args; do
    # shellcheck disable=SC2086
    expect_failure "arguments '$args'" 2 "^Usage: wk1dump" "$dump" $args
done <<EOF
--sheet
--sheet --json $examples/report.wk1
--rows 1:2 $examples/report.wk1
--json --cols A $examples/report.wk1
--sheet --rows 0 $examples/report.wk1
--sheet --rows 5:2 $examples/report.wk1
--sheet --rows 8193 $examples/report.wk1
--sheet --rows 1: $examples/report.wk1
--sheet --cols A:IW $examples/report.wk1
--sheet --cols C:A $examples/report.wk1
--sheet --cols 1 $examples/report.wk1
--sheet $examples/report.wk1 --rows
--sheet --wide $examples/report.wk1
$examples/report.wk1 $examples/memo.wk1
EOF

exit "$status"
