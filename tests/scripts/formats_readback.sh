#!/usr/bin/env bash
# Converts documents to WK1, XLSX and CSV, and reads the XLSX and CSV back
# with readers independent of this project: SheetJS (tests/js) and openpyxl
# for XLSX, Python's csv module for CSV. Each is checked against the WK1 of
# the same document (wk1dump --json): the same cells, values, formats,
# protection and column widths. Also: the CSV goldens of the examples, whole;
# characters from 0x80 up and control characters (CR and LF among them,
# which CSV must quote, and every other one XLSX writes as _xHHHH_); NUL
# bytes in the text, skipped; numbers of up to 15 decimals; a document
# longer than a WK1 sheet; sheet names; -f/--format against the output's
# extension; --csv-safe.
# Usage: bash formats_readback.sh PATH-TO-QX2WK1 SOURCE-DIR (wk1dump lies beside qx2wk1)
set -euo pipefail
program=${1:?usage: formats_readback.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: formats_readback.sh QX2WK1 SOURCE_DIR}
dump=$(dirname "$program")/wk1dump
python=/usr/bin/python3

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
mkdir "$work/docs" "$work/tmp"
export TMPDIR=$work/tmp OKV=$src/catalog/ CONVERT=$src/catalog/
unset WK1ILCST WK1ILHSW
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

# run WHAT WANT COMMAND...: runs the command, which must exit with WANT;
# its standard error goes to $work/stderr and must be empty when WANT is 0.
run() {
    local what=$1 want=$2
    shift 2
    local rc=0
    "$@" </dev/null >"$work/stdout" 2>"$work/stderr" || rc=$?
    if [ "$rc" -ne "$want" ]; then
        fail "$what: exit status $rc, expected $want"
        cat "$work/stderr" >&2
    elif [ "$want" -eq 0 ] && [ -s "$work/stderr" ]; then
        fail "$what: printed on standard error: $(cat "$work/stderr")"
    fi
}

# The documents. chars: the document's bytes 0x82, 0x9C, 0x9F and 0x87 (é, £,
# ƒ, ç), a comma and quotes; long: 9000 rows, past the WK1 sheet's 8191.
profile=$src/examples/memo.@qx
printf '%s\n' '[a"Chars";"Test"]' '[s1]' '[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]' \
    $'[p3]Caf\x82 au lait, \x9C3 or \x9F2; gar\x87on[R' \
    $'He said "yes, \x82t\x82"[R' \
    $'\x87a co\x9Cte \x9F[N' '[nR]' '[Z' >"$work/docs/chars.qxt"
awk 'BEGIN {
    printf "[a\"Long\";\"Test\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n[p3]"
    for (i = 1; i <= 9000; i++) printf "line %d%s\n", i, i < 9000 ? "[R" : "[N"
    printf "[nR]\n[Z\n"
}' >"$work/docs/long.qxt"
# nul: NUL bytes inside the text, which are skipped and the text around them
# kept; decimals: numbers of 8 and 15 decimals and more (format bytes 0x88,
# 0x8F and the currency 0xAF).
printf '[a"Nul";"Test"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n[p3]before\0after text[R\n\0\0lead and tail\0[N\n[nR]\n[Z\n' \
    >"$work/docs/nul.qxt"
printf '%s\n' '[a"Decimals";"Test"]' '[s1]' '[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]' '[p3]1.12345678[R' \
    '2.123456789012345[R' '$3.123456789012345[R' '4.12345678901234567[R' '(5.000000000000001)[N' '[nR]' '[Z' \
    >"$work/docs/decimals.qxt"
forty=a_document_name_of_forty_characters_0040
for name in chars long nul decimals "rates[x]" "$forty" 'a:b*c?d'; do cp "$profile" "$work/docs/$name.@qx"; done
cp "$work/docs/chars.qxt" "$work/docs/rates[x].qxt"
cp "$work/docs/chars.qxt" "$work/docs/$forty.qxt"
cp "$work/docs/chars.qxt" "$work/docs/a:b*c?d.qxt"

# The conversions: ID, document, settings, sheet name, title ("-": not
# checked). Every one is converted to ID.wk1, ID.xlsx and ID.csv.
cases=(
    "report|$src/examples/report.qxt||report|report"
    "memo|$src/examples/memo.qxt||memo|memo"
    "pricelist|$src/examples/pricelist.qxt||pricelist|pricelist"
    "chars|$work/docs/chars.qxt||chars|chars"
    "ilcst|$src/examples/pricelist.qxt|WK1ILCST=0x01|pricelist|pricelist"
    "crlf|$src/examples/pricelist.qxt|WK1ILCST=0x0D0A|pricelist|pricelist"
    "controls|$src/examples/pricelist.qxt|WK1ILCST=0x010D0A091B1F5F783030343125|pricelist|pricelist"
    "nul|$work/docs/nul.qxt||nul|nul"
    "decimals|$work/docs/decimals.qxt||decimals|decimals"
    "locked|$src/examples/pricelist.qxt|WK1ILHSW=OFF|pricelist|pricelist"
    "long|$work/docs/long.qxt||long|long"
    "bracket|$work/docs/rates[x].qxt||ratesx|-"
    "forty|$work/docs/$forty.qxt||${forty:0:31}|-"
    "marks|$work/docs/a:b*c?d.qxt||abcd|-"
)
: >"$work/cases"
for entry in "${cases[@]}"; do
    IFS='|' read -r id doc setting sheet title <<<"$entry"
    settings=()
    if [ -n "$setting" ]; then settings=("$setting"); fi
    wk1_status=0
    if [ "$id" = long ]; then wk1_status=1; fi
    run "$id.wk1" "$wk1_status" env "${settings[@]}" "$program" "$doc" "$work/$id.wk1"
    if [ "$id" = long ] && ! grep -q "last row (8191) were left out: 809 cells" "$work/stderr"; then
        fail "long.wk1: no dropped-row warning: $(cat "$work/stderr")"
    fi
    for ext in xlsx csv; do
        run "$id.$ext" 0 env "${settings[@]}" "$program" "$doc" "$work/$id.$ext"
    done
    run "$id.wk1 --json" 0 "$dump" --json "$work/$id.wk1"
    cp "$work/stdout" "$work/$id.expect.json"
    printf '%s\t%s\t%s\n' "$id" "$sheet" "$title" >>"$work/cases"
done

# The long document's WK1 ends at row 8191: XLSX and CSV go on with the
# rest of its lines, cells like the last one the WK1 holds.
"$python" - "$work/long.expect.json" <<'PY'
import copy, json, sys
doc = json.load(open(sys.argv[1]))
last = doc["cells"][-1]
assert last["address"] == "A8191" and last["value"] == "line 8191", last
for row in range(8191, 9000):
    c = copy.deepcopy(last)
    c.update(address=f"A{row + 1}", row=row, value=f"line {row + 1}")
    doc["cells"].append(c)
doc["range"].update(to="A9000", last_row=8999)
json.dump(doc, open(sys.argv[1], "w"))
PY

# Past the last row of a CSV sheet (1 048 576): the rows up to it are
# written, the 5 after it are dropped and counted.
awk 'BEGIN {
    printf "[a\"Huge\";\"Test\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n[p3]"
    for (i = 1; i <= 1048580; i++) printf "x[R\n"
    printf "x[N\n[nR]\n[Z\n"
}' >"$work/docs/huge.qxt"
cp "$profile" "$work/docs/huge.@qx"
run "huge.csv" 1 "$program" "$work/docs/huge.qxt" "$work/huge.csv"
if ! grep -q "left out: 5 cells" "$work/stderr" || grep -q 8191 "$work/stderr"; then
    fail "huge.csv: the dropped-row warning is not about the CSV sheet's last row: $(cat "$work/stderr")"
fi
if [ "$(grep -c -x $'x\r' "$work/huge.csv")" -ne 1048576 ] || [ "$(wc -l <"$work/huge.csv")" -ne 1048576 ]; then
    fail "huge.csv: not 1048576 lines of x"
fi
rm "$work/huge.csv" "$work/docs/huge.qxt"

node "$src/tests/js/check_formats.js" "$work" "$work/cases" || status=1
"$python" "$src/tests/scripts/check_formats.py" "$work" "$work/cases" || status=1

# The characters as Unicode strings, apart from what wk1dump makes of them.
"$python" - "$work" <<'PY' || fail "characters (above)"
import csv, io, json, sys, openpyxl
work, bad = sys.argv[1], []
def sheet(id): return openpyxl.load_workbook(f"{work}/{id}.xlsx").active
def lines(id): return open(f"{work}/{id}.csv", "rb").read().decode("utf-8").split("\r\n")
chars = ["Caf\u00e9 au lait, \u00a33 or \u01922; gar\u00e7on", 'He said "yes, \u00e9t\u00e9"', "\u00e7a co\u00a3te \u0192"]
ws = sheet("chars")
if [ws.cell(r, 1).value for r in (1, 2, 3)] != chars: bad.append(f"chars.xlsx: {[c.value for c in ws['A']]}")
if lines("chars") != ['"' + chars[0] + '"', '"He said ""yes, \u00e9t\u00e9"""', chars[2], ""]:
    bad.append(f"chars.csv: {lines('chars')}")
ws = sheet("ilcst")
got = [(ws[f"C{r}"].value, ws[f"C{r}"].protection.locked) for r in range(6, 11)]
if got != [("_x0001_0", False)] * 5: bad.append(f"ilcst.xlsx C6:C10: {got}")
got = [line.split(",")[-2] for line in lines("ilcst")[5:10]]
if got != ["\x010"] * 5: bad.append(f"ilcst.csv C6:C10: {got}")
# The entry text's control characters, and a text that reads as an escape,
# in each format: as themselves in WK1 and CSV, escaped in the XLSX's XML.
inserted = "\x01\r\n\t\x1b\x1f_x0041%0"
wk1 = json.load(open(f"{work}/controls.expect.json"))
got = [c["value"] for c in wk1["cells"] if c["address"] in ("C6", "C10")]
if got != [inserted] * 2: bad.append(f"controls.wk1 C6, C10: {got}")
got = [sheet("controls")[a].value for a in ("C6", "C10")]
if got != ["_x0001__x000D_\n\t_x001B__x001F__x0041%0"] * 2: bad.append(f"controls.xlsx C6, C10: {got}")
rows = list(csv.reader(io.StringIO(open(f"{work}/controls.csv", encoding="utf-8", newline="").read())))
got = [rows[r][2] for r in (5, 9)]
if got != [inserted] * 2: bad.append(f"controls.csv C6, C10: {got}")
# NUL bytes are skipped, the text on both sides kept, in every format.
text = ["beforeafter text", "lead and tail"]
got = [c["value"] for c in json.load(open(f"{work}/nul.expect.json"))["cells"]]
if got != text: bad.append(f"nul.wk1: {got}")
if [sheet("nul").cell(r, 1).value for r in (1, 2)] != text: bad.append(f"nul.xlsx: {[c.value for c in sheet('nul')['A']]}")
if lines("nul") != text + [""]: bad.append(f"nul.csv: {lines('nul')}")
ws = sheet("locked")
if ws["C6"].value != 0 or not ws["C6"].protection.locked: bad.append("locked.xlsx C6 is not locked")
got = lines("long")
if len(got) != 9001 or got[8999] != "line 9000": bad.append(f"long.csv: {len(got) - 1} lines, the last {got[-2]!r}")
for what in bad: print(what, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# The CSV goldens of the examples, whole.
for name in report memo pricelist; do
    cmp -s "$work/$name.csv" "$src/tests/examples/$name.csv" ||
        fail "$name.csv differs from tests/examples/$name.csv"
done

# -f/--format chooses the format whatever the extension; the extension's
# case does not matter.
report=$src/examples/report.qxt
while IFS='|' read -r opts out golden; do
    read -ra words <<<"$opts"
    run "$opts $out" 0 "$program" "${words[@]}" "$report" "$work/$out"
    cmp -s "$work/$out" "$src/tests/examples/$golden" || fail "$opts $out: differs from tests/examples/$golden"
done <<'EOF'
-f csv|f1.txt|report.csv
-f CSV|f2.wk1|report.csv
--format=wk1|f3.csv|report.wk1
-f wk1|f4.xlsx|report.wk1
|REPORT.CSV|report.csv
EOF
run "--format xlsx f5.csv" 0 "$program" --format xlsx "$report" "$work/f5.csv"
"$python" - "$work/f5.csv" "$work/report.xlsx" <<'PY' || fail "--format xlsx f5.csv: not the workbook report.xlsx is"
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
parts = ["xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/workbook.xml"]
sys.exit(0 if all(a.read(p) == b.read(p) for p in parts) else 1)
PY
run "-f ods" 255 "$program" -f ods "$report" "$work/f6.ods"
[ ! -e "$work/f6.ods" ] || fail "-f ods: wrote $work/f6.ods"

# --csv-safe: labels that a spreadsheet would take for a formula get a
# leading apostrophe, in a single run and with -d; numbers, and every label
# without the option, stay as they are.
printf '%s\n' '[a"Safe";"Test"]' '[s1]' '[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]' '[p3]=1+2[R' '+x[R' '@SUM(A1)[R' \
    'plain[R' '-5[N' '[nR]' '[Z' >"$work/docs/safe.qxt"
cp "$profile" "$work/docs/safe.@qx"
plain=$'=1+2\r\n+x\r\n@SUM(A1)\r\nplain\r\n-5\r\n'
guarded=$'\'=1+2\r\n\'+x\r\n\'@SUM(A1)\r\nplain\r\n-5\r\n'
run "safe.csv" 0 "$program" "$work/docs/safe.qxt" "$work/safe.csv"
[ "$(cat "$work/safe.csv"; echo .)" = "$plain." ] || fail "safe.csv without --csv-safe: $(cat -A "$work/safe.csv")"
run "--csv-safe safe.csv" 0 "$program" --csv-safe "$work/docs/safe.qxt" "$work/safe.csv"
[ "$(cat "$work/safe.csv"; echo .)" = "$guarded." ] || fail "--csv-safe safe.csv: $(cat -A "$work/safe.csv")"
run "--csv-safe -d" 0 "$program" -q --csv-safe -f csv -d "$work/safe.d" "$work/docs/safe.qxt"
[ "$(cat "$work/safe.d/safe.csv"; echo .)" = "$guarded." ] || fail "--csv-safe -d: $(cat -A "$work/safe.d/safe.csv")"

# The conversions leave nothing in the temporary folder.
if [ -n "$(ls -A "$work/tmp")" ]; then fail "left in TMPDIR: $(ls -A "$work/tmp")"; fi
exit "$status"
