// Reads XLSX worksheets back with the `xlsx` package and checks each against
// the cells the WK1 worksheet of the same document holds (wk1dump --json):
// the sheet's name and range, every cell's type, value and number format,
// the text a number shows (the WK1 grid's, but for the space `_)` leaves),
// no other cell, the column widths in characters and the document title.
//
// Usage: node check_formats.js DIR CASES
// CASES has one line per conversion: ID, the sheet name, the document title
// ("-": not checked), separated by tabs. DIR holds ID.expect.json and ID.xlsx.
"use strict";
const fs = require("fs");
const path = require("path");
const XLSX = require("xlsx");

// The XLSX number format a WK1 cell's format means.
function formatCode(cell) {
  const places = cell.decimals ? "." + "0".repeat(cell.decimals) : "";
  switch (cell.format) {
    case "fixed": return "0" + places;
    case "currency": return "$#,##0" + places + "_);($#,##0" + places + ")";
    case "comma": return "#,##0" + places + "_);(#,##0" + places + ")";
    case "percent": return "0" + places + "%";
    default: return "General";
  }
}

// A label keeps every character in XLSX: the control characters XML cannot
// hold are escapes (_xHHHH_) in the file, which the reader decodes.
const xlsxText = (text) => text;

function main() {
  const [dir, casesFile] = process.argv.slice(2);
  if (!dir || !casesFile) {
    console.error("usage: node check_formats.js DIR CASES");
    return 2;
  }
  let failures = 0;
  let checked = 0;
  const fail = (msg) => {
    if (++failures <= 40) console.error("FAIL " + msg);
  };
  for (const line of fs.readFileSync(casesFile, "utf8").split("\n").filter(Boolean)) {
    const [id, sheet, title] = line.split("\t");
    const want = JSON.parse(fs.readFileSync(path.join(dir, id + ".expect.json"), "utf8"));
    const file = path.join(dir, id + ".xlsx");
    let wb;
    try {
      wb = XLSX.readFile(file, { cellNF: true, cellStyles: true });
    } catch (e) {
      fail(file + ": the reader cannot open it: " + e.message);
      continue;
    }
    if (JSON.stringify(wb.SheetNames) !== JSON.stringify([sheet]))
      fail(id + ": sheets " + JSON.stringify(wb.SheetNames) + ", expected " + JSON.stringify([sheet]));
    if (title !== "-" && (wb.Props || {}).Title !== title)
      fail(id + ": title " + JSON.stringify((wb.Props || {}).Title) + ", expected " + JSON.stringify(title));
    const ws = wb.Sheets[wb.SheetNames[0]];
    const range = want.range.from + ":" + want.range.to;
    if (ws["!ref"] !== range) fail(id + ": range " + ws["!ref"] + ", expected " + range);

    const cells = new Map(want.cells.map((c) => [c.address, c]));
    for (const addr of Object.keys(ws).filter((k) => k[0] !== "!")) {
      if (!cells.has(addr)) fail(id + " " + addr + ": unexpected cell " + JSON.stringify(ws[addr]));
    }
    for (const [addr, w] of cells) {
      const c = ws[addr];
      if (!c) {
        fail(id + " " + addr + ": missing, expected " + JSON.stringify(w.value));
        continue;
      }
      const label = w.type === "label";
      const have = [c.t, c.v, c.z];
      const expect = [label ? "s" : "n", label ? xlsxText(w.value) : w.value, formatCode(w)];
      if (!label && !/^\*+$/.test(w.display)) {
        have.push(c.w.trimEnd());
        expect.push(w.display);
      }
      if (JSON.stringify(have) !== JSON.stringify(expect))
        fail(id + " " + addr + ": " + JSON.stringify(have) + ", expected " + JSON.stringify(expect));
      checked++;
    }

    const widths = {};
    (ws["!cols"] || []).forEach((col, i) => {
      if (col) widths[XLSX.utils.encode_col(i)] = col.wch;
    });
    if (JSON.stringify(widths) !== JSON.stringify(want.column_widths))
      fail(id + ": column widths " + JSON.stringify(widths) + ", expected " + JSON.stringify(want.column_widths));
  }
  console.log("xlsx " + XLSX.version + ": " + checked + " cells checked" + (failures ? ", " + failures + " failures" : ""));
  return failures === 0 ? 0 : 1;
}

process.exitCode = main();
