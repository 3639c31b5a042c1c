// Drives the web page (web/) in headless Chromium, served from 127.0.0.1,
// and holds what it shows and downloads to what the program makes of the
// same documents:
// - the three examples added at once (documents and profiles, paired by
//   name): the grid of each shows the text of wk1dump --sheet of the
//   program's WK1; the WK1 and CSV downloads are the program's bytes, the
//   XLSX has the program's values and formats (compare_xlsx.py, openpyxl);
//   all of them as one zip hold the same files;
// - a document with a bad command shows the program's error with its line
//   and column; a document without its profile says which profile it needs;
// - a sheet of thousands of rows lays out only the rows in view, and its
//   last rows, scrolled to, are those of wk1dump --sheet; its CSV and XLSX
//   are the program's;
// - the page can be worked from the keyboard, and at 200% zoom it needs no
//   sideways scrolling;
// - no request leaves the page other than for its own files.
// It saves a screenshot of the page (page.png) in the output folder.
//
// Usage: node check_page.js --web DIR --program QX2WK1 --wk1dump WK1DUMP
//          --examples DIR --out DIR [--chromium PATH]
// The browser: --chromium, else $CHROMIUM, else chromium on PATH.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const { startServer, findChromium, launch } = require("./browser.js");

function args() {
  const a = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--") || argv[i + 1] === undefined) throw new Error(`bad argument ${argv[i]}`);
    a[argv[i].slice(2)] = argv[i + 1];
  }
  for (const k of ["web", "program", "wk1dump", "examples", "out"]) if (!a[k]) throw new Error(`--${k} is needed`);
  return a;
}

const opt = args();
for (const k of ["web", "program", "wk1dump", "examples"]) opt[k] = path.resolve(opt[k]);
const out = path.resolve(opt.out);
fs.rmSync(out, { recursive: true, force: true });
const native = path.join(out, "native");
const downloads = path.join(out, "downloads");
const docsDir = path.join(out, "documents");
for (const d of [native, downloads, docsDir]) fs.mkdirSync(d, { recursive: true });

let failures = 0;
let passed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok: ${name}`);
  } catch (err) {
    failures++;
    console.log(`FAILED: ${name}\n  ${String(err.stack || err).split("\n").join("\n  ")}`);
  }
}

// What the program makes: the worksheet in each format, and the grid.
function runProgram(doc, output, extra = []) {
  return execFileSync(opt.program, ["-q", ...extra, doc, output], { stdio: ["ignore", "pipe", "pipe"] });
}
// The program's error for a document of docsDir, named as the page names it.
function programError(name) {
  try {
    execFileSync(opt.program, ["-q", name, path.join(native, "failed.wk1")], { cwd: docsDir, stdio: ["ignore", "pipe", "pipe"] });
  } catch (err) {
    return String(err.stderr).trim().replace(/^qx2wk1: /, "");
  }
  throw new Error(`${name} converted, but should have failed`);
}
function sheetOf(wk1, rows) {
  const extra = rows ? ["--rows", rows] : [];
  return execFileSync(opt.wk1dump, ["--sheet", ...extra, wk1], { encoding: "utf8" }).replace(/\n$/, "").split("\n");
}

const examples = ["memo", "pricelist", "report"];
for (const name of examples) {
  for (const ext of [".qxt", ".@qx"]) fs.copyFileSync(path.join(opt.examples, name + ext), path.join(docsDir, name + ext));
  for (const format of ["wk1", "xlsx", "csv"])
    runProgram(path.join(docsDir, name + ".qxt"), path.join(native, `${name}.${format}`));
}
// A document with a bad command on its third line, and one without its profile.
fs.writeFileSync(path.join(docsDir, "broken.qxt"), '[a"Broken";"Test"]\n[s1]\nabc[!]def\n[Z');
fs.copyFileSync(path.join(opt.examples, "report.@qx"), path.join(docsDir, "broken.@qx"));
fs.copyFileSync(path.join(opt.examples, "memo.qxt"), path.join(docsDir, "lonely.qxt"));
// A long table: rows past what the grid lays out at once.
const tall = ['[a"Tall";"Test"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0]', "[c1;20]A tall table[N", "[e3]"];
for (let i = 1; i <= 4000; i++)
  tall.push(`[b1;"";0;0]Item ${i}[b2;"";0;0]${(i * 7919) % 100003 / 1000}[b3;"";0;0]$${i % 97},${String(i % 1000).padStart(3, "0")}.${String(i % 100).padStart(2, "0")}[b4;"";0;0]${i % 50}.${i % 10}%[R`);
tall.push("[nR][Z");
fs.writeFileSync(path.join(docsDir, "tall.qxt"), tall.join("\n"));
fs.copyFileSync(path.join(opt.examples, "report.@qx"), path.join(docsDir, "tall.@qx"));
for (const format of ["wk1", "xlsx", "csv"]) runProgram(path.join(docsDir, "tall.qxt"), path.join(native, `tall.${format}`));
// Rows past the worksheet's last: a warning, at the first row left out.
const many = ['[a"Many";"Test"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0]'];
for (let i = 1; i < 8200; i++) many.push(`[b1;"";0;0]Row ${i}[R`);
many.push("[nR][Z");
fs.writeFileSync(path.join(docsDir, "many.qxt"), many.join("\n"));
fs.copyFileSync(path.join(opt.examples, "report.@qx"), path.join(docsDir, "many.@qx"));
// Commands the program carries on from: a bad number, a command it has no
// handler for.
fs.writeFileSync(path.join(docsDir, "odd.qxt"), '[a"Odd";"Test"]\n[s1]\n[c1;2x]Title[N\nMore [q] text[N\n[Z');
fs.copyFileSync(path.join(opt.examples, "report.@qx"), path.join(docsDir, "odd.@qx"));

// The grid's lines as the page shows them, scrolled through from the top:
// the header, then each row, with the row number, trailing blanks cut.
async function gridLines(page) {
  return page.evaluate(async () => {
    const grid = document.getElementById("grid");
    const rows = Number(grid.dataset.rows);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const cut = (s) => s.replace(/ +$/, "");
    const lines = new Map();
    const lineHeight = document.getElementById("grid-head").getBoundingClientRect().height;
    for (let top = 0; lines.size < rows; top += Math.max(lineHeight, grid.clientHeight - 2 * lineHeight)) {
      grid.scrollTop = top;
      const first = Math.min(rows, Math.floor(grid.scrollTop / lineHeight) + 1);
      const last = Math.min(rows, first + Math.floor(grid.clientHeight / lineHeight) - 2);
      for (let tries = 0; ; tries++) {
        await frame();
        const have = new Set([...grid.querySelectorAll(".row")].map((r) => Number(r.dataset.row)));
        let all = true;
        for (let r = first; r <= last; r++) if (!have.has(r)) all = false;
        if (all) break;
        if (tries > 300) throw new Error(`rows ${first} to ${last} never drawn`);
      }
      for (const r of grid.querySelectorAll(".row")) lines.set(Number(r.dataset.row), cut(r.textContent));
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight && lines.size < rows) {
        if (top > grid.scrollHeight) break;
      }
    }
    const out = [cut(document.getElementById("grid-head").textContent)];
    for (let r = 1; r <= rows; r++) out.push(lines.has(r) ? lines.get(r) : `(row ${r} missing)`);
    return out;
  });
}

async function waitForDocs(page, names, states) {
  try {
    await page.waitForFunction((names, states) => names.every((n) => {
      const li = document.querySelector(`.doc[data-name="${n}"]`);
      return li && states.includes(li.dataset.state);
    }), { timeout: 60000 }, names, states);
  } catch (err) {
    const shown = await page.$eval("#docs", (e) => e.innerText).catch(() => "(no list)");
    throw new Error(`${names.join(", ")} never came to ${states.join(" or ")}; the list:\n${shown}`);
  }
}

async function showSheet(page, name) {
  await page.click(`.doc[data-name="${name}"] button.show`);
  await page.waitForFunction((n) => document.getElementById("sheet-title").textContent === `Sheet of ${n}`, {}, name);
}

async function setFormat(page, format) {
  await page.click(`input[name="format"][value="${format}"]`);
}

// Waits for a finished download of that name and gives its bytes.
async function downloaded(name) {
  const file = path.join(downloads, name);
  for (let i = 0; i < 600; i++) {
    if (fs.existsSync(file)) {
      const first = fs.statSync(file).size;
      await new Promise((r) => setTimeout(r, 100));
      if (fs.existsSync(file) && fs.statSync(file).size === first) return fs.readFileSync(file);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download ${name} in ${downloads}: ${fs.readdirSync(downloads).join(", ")}`);
}

function zipEntries(file) {
  const script = "import json,sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n" +
    "print(json.dumps({i.filename:(i.compress_type,z.read(i).hex()) for i in z.infolist()}))";
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
}

async function main() {
  const server = await startServer(path.resolve(opt.web));
  const origin = server.origin;
  const browser = await launch(findChromium(opt.chromium));
  const foreign = [];
  const own = new Set();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 1000 });
    const session = await browser.target().createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    // Every request the page and its worker make (the page's events show the
    // worker's too): only the page's own files may be asked for. (Request
    // interception is not used: it holds up a worker's requests at times.
    // The browser resolves no host name but 127.0.0.1 anyway.)
    page.on("request", (req) => {
      const url = req.url();
      if (url.startsWith(origin + "/")) own.add(url.slice(origin.length));
      else if (!url.startsWith("blob:" + origin + "/")) foreign.push(url);
    });
    const logs = [];
    page.on("console", (m) => logs.push(`${m.type()}: ${m.text()}`));
    page.on("console", (m) => process.env.QX2WK1_WEB_VERBOSE && console.log(`console ${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => logs.push(`page error: ${e.message}`));

    await page.goto(origin + "/index.html", { waitUntil: "load" });
    const input = await page.$("#files");
    await input.uploadFile(...examples.flatMap((n) => [n + ".qxt", n + ".@qx"]).map((f) => path.join(docsDir, f)));
    await waitForDocs(page, examples.map((n) => n + ".qxt"), ["done", "failed"]);

    await check("the examples convert, each with its profile", async () => {
      for (const n of examples) {
        const st = await page.$eval(`.doc[data-name="${n}.qxt"]`, (li) => [li.dataset.state,
          li.querySelector(".doc-profile").textContent, li.querySelector(".messages").textContent]);
        assert.deepEqual(st, ["done", `with ${n}.@qx`, ""], n);
      }
    });

    for (const n of examples) {
      await check(`${n}: the grid shows wk1dump --sheet of the program's worksheet`, async () => {
        await showSheet(page, `${n}.qxt`);
        assert.deepEqual(await gridLines(page), sheetOf(path.join(native, `${n}.wk1`)));
      });
    }

    await check("the grid marks label text and the cells open for entry", async () => {
      await showSheet(page, "report.qxt");
      const marks = await page.$$eval("#grid .t, #grid .u", (els) => [
        els.filter((e) => e.classList.contains("t")).length, els.filter((e) => e.classList.contains("u")).length]);
      assert.ok(marks[0] > 0, "no label text marked");
      const open = execFileSync(opt.wk1dump, ["--json", path.join(native, "report.wk1")], { encoding: "utf8" });
      const anyOpen = JSON.parse(open).cells.some((c) => c.protected === false);
      assert.equal(marks[1] > 0, anyOpen, "open cells marked where the worksheet has none, or not marked");
    });

    await page.screenshot({ path: path.join(out, "page.png"), fullPage: true });

    for (const format of ["wk1", "csv", "xlsx"]) {
      await check(`downloads in ${format} are the program's`, async () => {
        await setFormat(page, format);
        for (const n of examples) {
          await page.click(`.doc[data-name="${n}.qxt"] button.download`);
          const got = await downloaded(`${n}.${format}`);
          const want = fs.readFileSync(path.join(native, `${n}.${format}`));
          if (format === "xlsx") {
            execFileSync("/usr/bin/python3", [path.join(__dirname, "compare_xlsx.py"),
              path.join(downloads, `${n}.xlsx`), path.join(native, `${n}.xlsx`)], { stdio: "inherit" });
          } else {
            assert.ok(got.equals(want), `${n}.${format}: ${got.length} bytes differ from the program's ${want.length}`);
          }
        }
      });
    }

    await check("all documents download as one zip of the same files", async () => {
      await setFormat(page, "csv");
      await page.click("#download-all");
      await downloaded("worksheets-csv.zip");
      const entries = zipEntries(path.join(downloads, "worksheets-csv.zip"));
      assert.deepEqual(Object.keys(entries).sort(), examples.map((n) => `${n}.csv`));
      for (const n of examples) {
        assert.equal(entries[`${n}.csv`][0], 0, "stored");
        assert.equal(entries[`${n}.csv`][1], fs.readFileSync(path.join(native, `${n}.csv`)).toString("hex"), n);
      }
    });

    await input.uploadFile(...["broken.qxt", "broken.@qx", "lonely.qxt"].map((f) => path.join(docsDir, f)));
    await waitForDocs(page, ["broken.qxt", "lonely.qxt"], ["failed"]);

    await check("a bad command shows the program's error with its line and column", async () => {
      const want = programError("broken.qxt");
      const shown = await page.$eval('.doc[data-name="broken.qxt"] .messages .error', (e) => e.textContent);
      assert.match(want, /^broken\.qxt:3:4: /);
      assert.equal(shown, `line 3, column 4: ${want}`);
    });

    await check("a document without its profile names the profile it needs", async () => {
      const shown = await page.$eval('.doc[data-name="lonely.qxt"]', (li) => [li.dataset.state,
        li.querySelector(".messages .error").textContent, li.querySelector("button.download").disabled]);
      assert.equal(shown[0], "failed");
      assert.match(shown[1], /^lonely\.@qx \(or \.@tf\): no profile of this name/);
      assert.equal(shown[2], true);
    });

    await check("a profile added later is taken: .@tf, then .@qx before it", async () => {
      const profileOf = async () => page.$eval('.doc[data-name="lonely.qxt"]', (li) => [li.dataset.state,
        li.querySelector(".doc-profile").textContent]);
      for (const ext of [".@tf", ".@qx"]) {
        fs.copyFileSync(path.join(opt.examples, "memo.@qx"), path.join(docsDir, "lonely" + ext));
        await input.uploadFile(path.join(docsDir, "lonely" + ext));
        await page.waitForFunction((ext) => {
          const li = document.querySelector('.doc[data-name="lonely.qxt"]');
          return li.dataset.state === "done" && li.querySelector(".doc-profile").textContent === `with lonely${ext}`;
        }, { timeout: 20000 }, ext);
        assert.deepEqual(await profileOf(), ["done", `with lonely${ext}`]);
      }
    });

    await check("warnings stand beside their document, with the line and column where they have one", async () => {
      await input.uploadFile(...["many.qxt", "many.@qx", "odd.qxt", "odd.@qx"].map((f) => path.join(docsDir, f)));
      await waitForDocs(page, ["many.qxt", "odd.qxt"], ["done"]);
      let told = "";
      try {
        runProgram(path.join(docsDir, "many.qxt"), path.join(native, "many.wk1"));
      } catch (err) {
        assert.equal(err.status, 1);
        told = String(err.stderr).trim().replace(/^qx2wk1: /, "");
      }
      assert.match(told, /8 cells/);
      const shown = (n) => page.$$eval(`.doc[data-name="${n}"] .messages li`, (l) => l.map((e) => [e.className, e.textContent]));
      // Cells left out are at no place in the document.
      assert.deepEqual(await shown("many.qxt"), [["warning", told]]);
      // The ones the program only counts, at the command where each was met first.
      const odd = await shown("odd.qxt");
      assert.deepEqual(odd.map(([k, t]) => [k, t.replace(/: .*/, "")]), [["note", "line 3, column 1"], ["note", "line 4, column 6"]]);
      assert.ok(odd.every(([, t]) => t.length > "line 4, column 6: ".length), JSON.stringify(odd));
    });

    await check("documents dropped on the page are added as chosen ones are", async () => {
      const files = ["memo.qxt", "memo.@qx"].map((n) => ({ name: n, data: fs.readFileSync(path.join(docsDir, n)).toString("base64") }));
      await page.click("#remove-all");
      await page.evaluate((files) => {
        const dt = new DataTransfer();
        for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name));
        const drop = document.getElementById("drop");
        drop.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
        drop.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
      }, files);
      await waitForDocs(page, ["memo.qxt"], ["done"]);
      await showSheet(page, "memo.qxt");
      assert.deepEqual(await gridLines(page), sheetOf(path.join(native, "memo.wk1")));
    });

    await check("a tall sheet lays out only the rows in view, and scrolls to its last rows", async () => {
      await input.uploadFile(path.join(docsDir, "tall.qxt"), path.join(docsDir, "tall.@qx"));
      await waitForDocs(page, ["tall.qxt"], ["done"]);
      await showSheet(page, "tall.qxt");
      const want = sheetOf(path.join(native, "tall.wk1"));
      const rows = Number(await page.$eval("#grid", (g) => g.dataset.rows));
      assert.equal(rows, want.length - 1);
      assert.ok(rows > 4000);
      const laidOut = await page.$$eval("#grid .row", (r) => r.length);
      assert.ok(laidOut < 200, `${laidOut} rows in the page`);
      const tail = await page.evaluate(async () => {
        const grid = document.getElementById("grid");
        grid.scrollTop = grid.scrollHeight;
        const rows = Number(grid.dataset.rows);
        for (let i = 0; i < 300 && !grid.querySelector(`.row[data-row="${rows}"]`); i++)
          await new Promise((r) => requestAnimationFrame(r));
        return [...grid.querySelectorAll(".row")].map((r) => [Number(r.dataset.row), r.textContent.replace(/ +$/, "")]);
      });
      assert.ok(tail.length > 0 && tail.length < 200, `${tail.length} rows laid out at the end`);
      for (const [r, text] of tail) assert.equal(text, want[r], `row ${r}`);
      assert.ok(tail.some(([r]) => r === rows), "the last row is shown");
      // Its thousands of numbers, as text in CSV and in the workbook's XML.
      for (const format of ["csv", "xlsx"]) {
        await setFormat(page, format);
        await page.click('.doc[data-name="tall.qxt"] button.download');
        const got = await downloaded(`tall.${format}`);
        if (format === "csv") assert.ok(got.equals(fs.readFileSync(path.join(native, "tall.csv"))), "tall.csv");
        else execFileSync("/usr/bin/python3", [path.join(__dirname, "compare_xlsx.py"),
          path.join(downloads, "tall.xlsx"), path.join(native, "tall.xlsx")], { stdio: "inherit" });
      }
    });

    await check("the settings make the worksheets the program makes with them", async () => {
      await page.click("#remove-all");
      await input.uploadFile(path.join(docsDir, "pricelist.qxt"), path.join(docsDir, "pricelist.@qx"));
      await waitForDocs(page, ["pricelist.qxt"], ["done"]);
      const env = { ...process.env, WK1ILCST: "n/a", WK1ILHSW: "OFF" };
      const pricelist = path.join(docsDir, "pricelist.qxt");
      execFileSync(opt.program, ["-q", pricelist, path.join(native, "set.wk1")], { env });
      execFileSync(opt.program, ["-q", "--csv-safe", pricelist, path.join(native, "set.csv")], { env });
      await page.type("#insert-text", "n/a");
      await page.select("#protect", "OFF");
      await page.click("#csv-safe");
      await waitForDocs(page, ["pricelist.qxt"], ["done"]);
      fs.rmSync(path.join(downloads, "pricelist.wk1"), { force: true });
      fs.rmSync(path.join(downloads, "pricelist.csv"), { force: true });
      await setFormat(page, "wk1");
      await page.click('.doc[data-name="pricelist.qxt"] button.download');
      assert.ok((await downloaded("pricelist.wk1")).equals(fs.readFileSync(path.join(native, "set.wk1"))), "WK1");
      await setFormat(page, "csv");
      await page.click('.doc[data-name="pricelist.qxt"] button.download');
      assert.ok((await downloaded("pricelist.csv")).equals(fs.readFileSync(path.join(native, "set.csv"))), "CSV");
      assert.ok(!fs.readFileSync(path.join(native, "set.wk1")).equals(fs.readFileSync(path.join(native, "pricelist.wk1"))),
        "the settings change nothing in the program's worksheet");
      await showSheet(page, "pricelist.qxt");
      assert.deepEqual(await gridLines(page), sheetOf(path.join(native, "set.wk1")));
    });

    await check("the page and its WebAssembly are at most 1.5 MB compressed", async () => {
      let total = 0;
      for (const f of own) {
        const file = path.join(opt.web, f);
        if (fs.existsSync(file)) total += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
      }
      assert.ok(own.has("/qx2wk1.wasm"));
      assert.ok(total <= 1.5e6, `${total} bytes compressed`);
      console.log(`  the page's files: ${total} bytes with gzip -9`);
    });

    await check("the page is worked from the keyboard", async () => {
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await page.evaluate(() => window.scrollTo(0, 0));
      const reached = new Set();
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press("Tab");
        const id = await page.evaluate(() => {
          const e = document.activeElement;
          return e ? e.id || (e.closest(".doc") ? `${e.closest(".doc").dataset.name}:${e.className}` : e.name || e.tagName) : "";
        });
        reached.add(id);
      }
      for (const id of ["files", "format", "insert-text", "protect", "csv-safe", "pricelist.qxt:download", "pricelist.qxt:show", "download-all", "grid"])
        assert.ok(reached.has(id), `Tab never reaches ${id}: ${[...reached].join(", ")}`);
      // A sheet shown from the keyboard, and scrolled with the keys once the
      // grid has the focus.
      await input.uploadFile(path.join(docsDir, "tall.qxt"), path.join(docsDir, "tall.@qx"));
      await waitForDocs(page, ["tall.qxt"], ["done"]);
      await page.focus('.doc[data-name="tall.qxt"] button.show');
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.getElementById("sheet-title").textContent === "Sheet of tall.qxt");
      await page.focus("#grid");
      await page.keyboard.press("PageDown");
      await page.keyboard.press("PageDown");
      await page.waitForFunction(() => document.getElementById("grid").scrollTop > 0, { timeout: 5000 });
      await page.keyboard.press("End");
      await page.waitForFunction(() => {
        const g = document.getElementById("grid");
        return g.querySelector(`.row[data-row="${g.dataset.rows}"]`) !== null;
      }, { timeout: 5000 });
    });

    await check("at 200% zoom the page needs no sideways scrolling", async () => {
      await page.setViewport({ width: 640, height: 500, deviceScaleFactor: 2 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      const [scrollWidth, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      assert.ok(scrollWidth <= width, `the page is ${scrollWidth} px wide in a window of ${width}`);
      await page.screenshot({ path: path.join(out, "page-zoomed.png") });
      await page.setViewport({ width: 1280, height: 1000 });
    });

    await check("no request leaves the page but for its own files", async () => {
      assert.deepEqual(foreign, []);
      for (const f of ["/index.html", "/app.js", "/zip.js", "/style.css", "/worker.js", "/qx2wk1.js", "/qx2wk1.wasm"])
        assert.ok(own.has(f), `${f} was not seen asked for (seen: ${[...own].join(", ")})`);
      const errors = logs.filter((l) => /error/i.test(l));
      assert.deepEqual(errors, []);
    });
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
