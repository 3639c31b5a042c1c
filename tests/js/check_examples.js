// Reads the worksheets converted from the bundled examples with the `xlsx`
// package, a WK1 reader independent of this project, and checks that every
// cell holds the expected value and type ("n" number, "s" text) and that no
// other cell is there. Label texts are as the reader gives them: without the
// alignment prefix character, with the space that follows an apostrophe.
//
// Usage: node check_examples.js DIR   (DIR holds report.wk1, memo.wk1, ...)
"use strict";
const path = require("path");
const XLSX = require("xlsx");

const expected = {
  report: {
    ref: "A1:D14",
    cells: {
      B1: ["s", " Second Quarter Results 2024"],
      A3: ["s", " All figures in US dollars; amounts in parentheses are losses."],
      A5: ["s", " Line item"],
      B5: ["s", " Units"],
      C5: ["s", " Amount"],
      D5: ["s", " Change"],
      A6: ["s", " Revenue"],
      B6: ["n", 1250],
      C6: ["n", 48210.5],
      D6: ["n", 0.125],
      A7: ["s", " Cost of sales"],
      B7: ["n", -820],
      C7: ["n", -31400],
      D7: ["n", -0.042],
      A8: ["s", " Operating expenses"],
      B8: ["n", 96],
      C8: ["n", -9875.25],
      D8: ["n", 0.03],
      A9: ["s", " Other income"],
      B9: ["s", "-"],
      C9: ["n", 420],
      D9: ["n", 0.0075],
      A10: ["s", "------------------"],
      B10: ["s", "-----"],
      C10: ["s", "----------"],
      D10: ["s", "------"],
      A11: ["s", " Net income"],
      C11: ["n", 7355.25],
      D11: ["n", 0.1825],
      A13: ["s", " * Units are thousands of items shipped; a dash means not applicable."],
      B14: ["s", " Operating expenses include a one-off charge of $1,200."],
    },
  },
  memo: {
    ref: "A1:B21",
    cells: {
      B1: ["s", " MEMORANDUM"],
      A2: ["s", " To: All staff"],
      A3: ["s", " From: Facilities team"],
      A4: ["s", " Date: 14 March 2024"],
      A5: ["s", " Subject: Office move"],
      A7: ["s", " Our department moves to the new building on Friday 22 March. Please pack"],
      A8: ["s", " your desk by Thursday evening; crates and labels will be handed out on"],
      A9: ["s", " Monday. The café on the ground floor stays open during the move."],
      A11: ["s", " Each team has a budget of £150 for new equipment. Submit requests through"],
      A12: ["s", " the usual form; anything above that amount needs the approval of the depart-"],
      A13: ["s", " ment head."],
      A15: ["s", "   * Label every crate with your name and new room number."],
      A17: ["s", "   * Leave monitors on the desks; the movers take care of them and"],
      B18: ["s", " of the cabling."],
      A20: ["s", " Thank you for your help."],
      A21: ["s", "    Facilities team"],
    },
  },
  pricelist: {
    ref: "A1:D12",
    cells: {
      B1: ["s", " SPRING PRICE LIST 2024"],
      A3: ["s", " Prices in dollars, before sales tax. Enter the quantity you need in the Qty column."],
      A5: ["s", " Item"],
      B5: ["s", " Price"],
      C5: ["s", " Qty"],
      D5: ["s", " Code"],
      A6: ["s", " Desk lamp, brass"],
      B6: ["n", 49.95],
      C6: ["n", 0],
      D6: ["s", " DL-210"],
      A7: ["s", " Office chair"],
      B7: ["n", 1049],
      C7: ["n", 0],
      D7: ["s", " OC-77"],
      A8: ["s", " Filing cabinet (3 drawers)"],
      B8: ["n", 289.5],
      C8: ["n", 0],
      D8: ["s", " FC-3"],
      A9: ["s", " Paper, A4, 500 sheets"],
      B9: ["n", 6.25],
      C9: ["n", 0],
      D9: ["s", " PA-500"],
      A10: ["s", " Stapler"],
      B10: ["n", 12],
      C10: ["n", 0],
      D10: ["s", " ST-1"],
      A12: ["s", " Orders above $500 get a discount of 5%."],
    },
  },
};

function main() {
  const dir = process.argv[2];
  if (!dir) {
    console.error("usage: node check_examples.js DIR");
    return 2;
  }
  let failures = 0;
  const fail = (msg) => {
    failures++;
    console.error("FAIL " + msg);
  };
  for (const [name, want] of Object.entries(expected)) {
    const file = path.join(dir, name + ".wk1");
    let wb;
    try {
      wb = XLSX.readFile(file);
    } catch (e) {
      fail(file + ": the reader cannot open it: " + e.message);
      continue;
    }
    const ws = wb.Sheets[wb.SheetNames[0]];
    if (ws["!ref"] !== want.ref) fail(name + ": range " + ws["!ref"] + ", expected " + want.ref);
    const got = Object.keys(ws).filter((k) => k[0] !== "!");
    for (const addr of got) {
      if (!(addr in want.cells)) fail(name + " " + addr + ": unexpected cell " + JSON.stringify(ws[addr]));
    }
    for (const [addr, [type, value]] of Object.entries(want.cells)) {
      const cell = ws[addr];
      if (!cell) {
        fail(name + " " + addr + ": missing, expected " + JSON.stringify(value));
      } else if (cell.t !== type || cell.v !== value) {
        fail(name + " " + addr + ": " + JSON.stringify([cell.t, cell.v]) + ", expected " + JSON.stringify([type, value]));
      }
    }
    console.log(name + ".wk1: " + Object.keys(want.cells).length + " cells checked");
  }
  console.log("xlsx " + XLSX.version + ": " + (failures === 0 ? "all examples read back as expected" : failures + " failures"));
  return failures === 0 ? 0 : 1;
}

process.exitCode = main();
