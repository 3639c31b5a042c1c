#!/usr/bin/python3
"""Reads the XLSX and CSV worksheets of a set of conversions back, the XLSX
with openpyxl and the CSV with the csv module, and checks each against the
cells the WK1 worksheet of the same document holds (wk1dump --json).

Usage: check_formats.py DIR CASES
CASES has one line per conversion: ID, the sheet name, the document title
("-": not checked), separated by tabs. DIR holds ID.expect.json (the WK1
cells, as wk1dump --json gives them), ID.xlsx and ID.csv.

XLSX: one sheet of that name, not protected; exactly the WK1's cells, labels
as text (the WK1 label after its prefix, every character of it: the control
characters that XML cannot hold are escapes _xHHHH_ in the file, which
openpyxl leaves as they are and which are decoded here) aligned by their
prefix, numbers as numbers with the number format of the
WK1 format byte; cells locked as the WK1 protects them; the WK1 column widths.
CSV: UTF-8 without a byte-order mark, CRLF line ends, minimal quoting, one
line per row up to the last row with cells, every line as wide as the widest
row; labels as in XLSX but with their control characters, numbers in the
shortest text that reads back to the same double, and the same values as the
XLSX cell by cell.
"""
import csv
import io
import json
import re
import sys

import openpyxl
from openpyxl.utils import get_column_letter

failures = []


def fail(what):
    failures.append(what)


def format_code(cell):
    """The XLSX number format a WK1 cell's format means."""
    d = cell["decimals"] or 0
    places = "." + "0" * d if d else ""
    return {
        "fixed": "0" + places,
        "currency": f"$#,##0{places}_);($#,##0{places})",
        "comma": f"#,##0{places}_);(#,##0{places})",
        "percent": f"0{places}%",
    }.get(cell["format"], "General")


def stored_width(chars):
    """A column width of CHARS digits as libxlsxwriter stores it: with the
    padding of 5 pixels, in 1/256 of a 7-pixel digit."""
    return int((int(chars * 7 + 0.5) + 5) / 7 * 256) / 256


def decoded(value):
    """A string cell's text as openpyxl gives it, its _xHHHH_ escapes decoded."""
    if not isinstance(value, str):
        return value
    return re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


def shortest(cell):
    """The shortest text that reads back to the cell's value."""
    if cell["type"] == "integer":
        return str(cell["value"])
    text = repr(float(cell["value"]))
    return text[:-2] if text.endswith(".0") else text


def csv_field(text):
    return '"' + text.replace('"', '""') + '"' if re.search('[,"\r\n]', text) else text


def check_xlsx(cid, path, want, cells, sheet, title):
    try:
        wb = openpyxl.load_workbook(path)
    except Exception as e:  # noqa: BLE001 (whatever the reader stumbles on)
        fail(f"{cid}.xlsx: openpyxl cannot open it: {e}")
        return {}
    if wb.sheetnames != [sheet]:
        fail(f"{cid}.xlsx: sheets {wb.sheetnames}, expected [{sheet!r}]")
    ws = wb.worksheets[0]
    if title != "-" and wb.properties.title != title:
        fail(f"{cid}.xlsx: title {wb.properties.title!r}, expected {title!r}")
    if ws.protection.sheet:
        fail(f"{cid}.xlsx: the sheet is protected")
    got = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                got[(c.row - 1, c.column - 1)] = c
    for where in sorted(got.keys() - cells.keys()):
        fail(f"{cid}.xlsx {got[where].coordinate}: unexpected cell {got[where].value!r}")
    for where, w in sorted(cells.items()):
        c = got.get(where)
        a = w["address"]
        if c is None:
            fail(f"{cid}.xlsx {a}: missing, expected {w['value']!r}")
            continue
        if w["type"] == "label":
            align = "right" if w["prefix"] == '"' else "left"
            have = (c.data_type, decoded(c.value), c.alignment.horizontal, c.number_format)
            expect = ("s", w["value"], align, "General")
        else:
            have = (c.data_type, c.value, c.alignment.horizontal in (None, "general"), c.number_format)
            expect = ("n", w["value"], True, format_code(w))
        if have != expect:
            fail(f"{cid}.xlsx {a}: {have}, expected {expect}")
        if c.protection.locked != w["protected"]:
            fail(f"{cid}.xlsx {a}: locked {c.protection.locked}, expected {w['protected']}")
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    expect = {k: stored_width(v) for k, v in want["column_widths"].items()}
    if widths != expect:
        fail(f"{cid}.xlsx: column widths {widths}, expected {expect}")
    return got


def check_csv(cid, path, want, cells, xlsx_cells):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        fail(f"{cid}.csv: starts with a byte-order mark")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"{cid}.csv: not UTF-8: {e}")
        return
    if re.search("\r(?!\n)|(?<!\r)\n", text) or not text.endswith("\r\n"):
        fail(f"{cid}.csv: a line does not end with CRLF")
    rows = want["range"]["last_row"] + 1
    width = max(col for _, col in cells) + 1
    # The whole text, as the WK1 cells give it.
    lines = []
    for r in range(rows):
        fields = []
        for col in range(width):
            w = cells.get((r, col))
            fields.append("" if w is None else csv_field(w["value"]) if w["type"] == "label" else shortest(w))
        lines.append(",".join(fields) + "\r\n")
    expect = "".join(lines)
    if text != expect:
        at = next((i for i, (x, y) in enumerate(zip(text, expect)) if x != y), min(len(text), len(expect)))
        fail(f"{cid}.csv: differs at character {at}: {text[at:at + 40]!r}, expected {expect[at:at + 40]!r}")
    # Read back by the csv module: the same values as the XLSX, cell by cell.
    parsed = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if len(parsed) != rows:
        fail(f"{cid}.csv: {len(parsed)} records, expected {rows}")
    for r, record in enumerate(parsed):
        record = record or [""]  # a line of one empty field
        if len(record) != width:
            fail(f"{cid}.csv line {r + 1}: {len(record)} fields, expected {width}")
        for col, field in enumerate(record):
            x = xlsx_cells.get((r, col))
            if x is None:
                ok = field == ""
            elif x.data_type == "n":
                ok = re.fullmatch(r"-?\d+(\.\d+)?(e[-+]\d+)?", field) and float(field) == float(x.value)
            else:
                ok = field == decoded(x.value) and field == cells.get((r, col), {}).get("value")
            if not ok:
                fail(f"{cid}.csv {get_column_letter(col + 1)}{r + 1}: {field!r}, XLSX has "
                     f"{None if x is None else x.value!r}")


def main():
    folder, cases = sys.argv[1], sys.argv[2]
    count = 0
    for line in open(cases, encoding="utf-8").read().splitlines():
        cid, sheet, title = line.split("\t")
        want = json.load(open(f"{folder}/{cid}.expect.json", encoding="utf-8"))
        cells = {(c["row"], c["column"]): c for c in want["cells"]}
        before = len(failures)
        xlsx_cells = check_xlsx(cid, f"{folder}/{cid}.xlsx", want, cells, sheet, title)
        check_csv(cid, f"{folder}/{cid}.csv", want, cells, xlsx_cells)
        count += len(cells)
        if len(failures) - before > 20:
            del failures[before + 20:]
            fail(f"{cid}: more failures left out")
    for what in failures:
        print("FAIL " + what, file=sys.stderr)
    print(f"openpyxl {openpyxl.__version__}, csv: {count} cells checked"
          + ("" if not failures else f", {len(failures)} failures"))
    return 1 if failures else 0


sys.exit(main())
