#!/usr/bin/python3
"""Compares two XLSX workbooks read back with openpyxl: the same sheets by
name, the same title, and in every sheet the same cells (value, type,
number format, alignment, locked), the same column widths and the same
dimensions. Exits 1 naming the first differences.

Usage: compare_xlsx.py GOT WANT
"""
import sys

import openpyxl


def cells(ws):
    out = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and c.number_format == "General" and c.protection.locked:
                continue
            out[c.coordinate] = (c.value, c.data_type, c.number_format, c.alignment.horizontal,
                                 c.protection.locked)
    return out


def widths(ws):
    return {k: (d.width, d.customWidth) for k, d in ws.column_dimensions.items()}


def main():
    got_path, want_path = sys.argv[1], sys.argv[2]
    got, want = openpyxl.load_workbook(got_path), openpyxl.load_workbook(want_path)
    problems = []
    if got.sheetnames != want.sheetnames:
        problems.append(f"sheets {got.sheetnames} != {want.sheetnames}")
    if got.properties.title != want.properties.title:
        problems.append(f"title {got.properties.title!r} != {want.properties.title!r}")
    for name in want.sheetnames:
        if name not in got.sheetnames:
            continue
        g, w = got[name], want[name]
        gc, wc = cells(g), cells(w)
        if not wc:
            problems.append(f"{name}: the program's workbook has no cells (nothing to compare)")
        for ref in sorted(set(gc) | set(wc)):
            if gc.get(ref) != wc.get(ref):
                problems.append(f"{name}!{ref}: {gc.get(ref)} != {wc.get(ref)}")
        if widths(g) != widths(w):
            problems.append(f"{name}: column widths {widths(g)} != {widths(w)}")
        if g.dimensions != w.dimensions:
            problems.append(f"{name}: dimensions {g.dimensions} != {w.dimensions}")
        if g.protection.sheet != w.protection.sheet:
            problems.append(f"{name}: sheet protection {g.protection.sheet} != {w.protection.sheet}")
    if problems:
        print(f"{got_path} differs from {want_path}:", file=sys.stderr)
        for p in problems[:20]:
            print("  " + p, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
