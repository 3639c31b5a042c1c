// The web page's side of bench/web.sh: adds one document with its profile
// to the page in headless Chromium, ROUNDS times (each time anew, as a
// replaced file), and prints one line per round: the worker's conversion
// time and the time from the page being handed the files (its file
// chooser's change) to the grid's first rows shown, both in milliseconds as
// the page measures them.
//
// Usage: node bench_page.js --web DIR --document FILE --profile FILE [--rounds N] [--format F]
"use strict";

const path = require("node:path");
const { startServer, findChromium, launch } = require("./browser.js");

const argv = process.argv.slice(2);
const opt = { rounds: "3", format: "wk1" };
for (let i = 0; i < argv.length; i += 2) opt[argv[i].replace(/^--/, "")] = argv[i + 1];

async function main() {
  const server = await startServer(path.resolve(opt.web));
  const browser = await launch(findChromium(opt.chromium));
  try {
    const page = await browser.newPage();
    await page.goto(server.origin + "/index.html", { waitUntil: "load" });
    const name = path.basename(opt.document);
    const input = await page.$("#files");
    for (let round = 0; round < Number(opt.rounds); round++) {
      await page.evaluate(() => {
        for (const li of document.querySelectorAll(".doc")) {
          li.dataset.state = "old";
          delete li.dataset.shownMs;
        }
      });
      await input.uploadFile(path.resolve(opt.document), path.resolve(opt.profile));
      await page.waitForFunction((n) => {
        const li = document.querySelector(`.doc[data-name="${n}"]`);
        return li && (li.dataset.state === "failed" ||
          (li.dataset.state === "done" && document.querySelector("#grid .row") !== null));
      }, { timeout: 600000, polling: 10 }, name);
      await page.waitForFunction((n) => document.querySelector(`.doc[data-name="${n}"]`).dataset.shownMs !== undefined,
        { timeout: 60000 }, name);
      const [st, ms, shown] = await page.$eval(`.doc[data-name="${name}"]`, (li) => [li.dataset.state, li.dataset.ms,
        li.dataset.shownMs]);
      if (st !== "done") throw new Error(`${name} was not converted`);
      console.log(`${ms} ${shown}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
