// The page: documents and profiles come in from the file chooser or a drop,
// are paired by name, and are converted by the worker (worker.js), which runs
// the converter compiled to WebAssembly. The grid shows the chosen
// document's sheet a window of rows at a time; downloads are made from the
// converter's bytes, several at once as one zip (zip.js).
"use strict";

const FORMATS = {
  wk1: { ext: "wk1", type: "application/vnd.lotus-1-2-3" },
  xlsx: { ext: "xlsx", type: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
  csv: { ext: "csv", type: "text/csv" },
};
const PROFILE_EXTENSIONS = [".@qx", ".@tf"];
const BLOCK = 128; // rows fetched from the worker at a time
const MARGIN = 24; // rows laid out above and below the visible ones

const $ = (id) => document.getElementById(id);
const ui = {
  files: $("files"), drop: $("drop"), docs: $("docs"), profiles: $("profiles"), noDocs: $("no-docs"),
  downloadAll: $("download-all"), removeAll: $("remove-all"), insertText: $("insert-text"),
  protect: $("protect"), csvSafe: $("csv-safe"), grid: $("grid"), canvas: $("grid-canvas"),
  head: $("grid-head"), body: $("grid-body"), sheetTitle: $("sheet-title"), sheetNote: $("sheet-note"),
  status: $("status"),
};

const state = {
  docs: new Map(), // document name -> document
  profiles: new Map(), // profile name -> bytes
  shown: null, // the document whose sheet the grid shows
  nextId: 1,
  generation: 0, // bumped when the settings change: older results are dropped
};

// ---------------------------------------------------------------------------
// The worker.

let worker = null;
let workerBroken = null;
let nextSeq = 1;
const waiting = new Map();

function startWorker() {
  worker = new Worker("worker.js");
  worker.onmessage = (event) => {
    const reply = event.data;
    const w = waiting.get(reply.seq);
    if (!w) return;
    waiting.delete(reply.seq);
    if (reply.ok) w.resolve(reply);
    else w.reject(new Error(reply.error));
    if (reply.broken) restartWorker();
  };
  worker.onerror = (event) => {
    event.preventDefault();
    workerBroken = "The converter could not be loaded (is web/qx2wk1.js built? bash web/build.sh)";
    say(workerBroken);
    for (const w of waiting.values()) w.reject(new Error(workerBroken));
    waiting.clear();
  };
}

// A fresh worker in place of one whose module failed: the documents it held
// grids of are converted again (the one that failed stays failed).
function restartWorker() {
  worker.terminate();
  for (const w of waiting.values()) w.reject(new Error("the converter stopped"));
  waiting.clear();
  startWorker();
  for (const doc of state.docs.values()) if (doc.sheet) convert(doc);
}

function ask(message, transfer = []) {
  if (workerBroken) return Promise.reject(new Error(workerBroken));
  const seq = nextSeq++;
  return new Promise((resolve, reject) => {
    waiting.set(seq, { resolve, reject });
    worker.postMessage({ ...message, seq }, transfer);
  });
}

function say(text) {
  ui.status.textContent = text;
}

// ---------------------------------------------------------------------------
// Names.

function cutExtension(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}
function isProfile(name) {
  return PROFILE_EXTENSIONS.some((ext) => name.endsWith(ext) && name.length > ext.length);
}
// The profile a document takes: its name without the extension, plus .@qx,
// else .@tf.
function profileOf(doc) {
  const base = cutExtension(doc.name);
  for (const ext of PROFILE_EXTENSIONS) if (state.profiles.has(base + ext)) return base + ext;
  return null;
}
function outputName(doc, format) {
  return cutExtension(doc.name) + "." + FORMATS[format].ext;
}
function settings() {
  return {
    format: document.querySelector('input[name="format"]:checked').value,
    insertText: ui.insertText.value === "" ? null : ui.insertText.value,
    protectSwitch: ui.protect.value === "" ? null : ui.protect.value,
    csvSafe: ui.csvSafe.checked,
  };
}

// ---------------------------------------------------------------------------
// Adding files.

async function addFiles(fileList) {
  const added = performance.now();
  const files = Array.from(fileList);
  if (files.length === 0) return;
  say(`Reading ${files.length} file${files.length > 1 ? "s" : ""}…`);
  const read = await Promise.all(files.map(async (f) => ({ name: f.name, bytes: await f.arrayBuffer() })));
  const touched = new Set();
  for (const f of read) {
    if (isProfile(f.name)) {
      state.profiles.set(f.name, f.bytes);
      const base = cutExtension(f.name);
      for (const doc of state.docs.values()) if (cutExtension(doc.name) === base) touched.add(doc);
    } else {
      let doc = state.docs.get(f.name);
      if (!doc) {
        doc = { id: state.nextId++, name: f.name };
        state.docs.set(f.name, doc);
        buildDocEntry(doc);
      }
      doc.bytes = f.bytes;
      doc.added = added;
      touched.add(doc);
    }
  }
  renderProfiles();
  refreshButtons();
  const list = [...touched];
  for (const doc of list) convert(doc);
  if (!state.shown && list.length > 0) showSheet(list[0]);
  say("");
}

// ---------------------------------------------------------------------------
// Conversion.

function convert(doc) {
  const generation = state.generation;
  const token = (doc.token = {});
  doc.outputs = {};
  doc.profileName = profileOf(doc);
  doc.sheet = null;
  doc.blocks = new Map();
  if (!doc.profileName) {
    const base = cutExtension(doc.name);
    doc.result = null;
    doc.wk1 = null;
    setDocState(doc, "failed", "no profile", [{
      kind: "error",
      text: `${base}.@qx (or .@tf): no profile of this name was added; add it beside the document`,
    }]);
    if (state.shown === doc) showSheet(doc);
    return Promise.resolve();
  }
  setDocState(doc, "converting", "converting…", []);
  const s = settings();
  return ask({
    op: "convert", id: doc.id, name: doc.name, document: doc.bytes.slice(0),
    profileName: doc.profileName, profile: state.profiles.get(doc.profileName).slice(0),
    format: "wk1", insertText: s.insertText, protectSwitch: s.protectSwitch, csvSafe: s.csvSafe, grid: true,
    firstRows: BLOCK,
  }).then((reply) => {
    if (doc.token !== token || generation !== state.generation) return;
    doc.result = reply.result;
    doc.ms = reply.ms;
    doc.wk1 = reply.result.status === 255 ? null : new Uint8Array(reply.bytes);
    doc.sheet = reply.sheet;
    if (doc.sheet && doc.sheet.first) doc.blocks.set(0, doc.sheet.first);
    const r = reply.result;
    const messages = messagesOf(doc, r);
    if (r.status === 255) setDocState(doc, "failed", "not converted", messages);
    else setDocState(doc, "done", `${r.cells} cell${r.cells === 1 ? "" : "s"} in ${Math.round(reply.ms)} ms`, messages);
    if (state.shown === doc || !state.shown) showSheet(doc);
  }, (err) => {
    if (doc.token !== token) return;
    setDocState(doc, "failed", "not converted", [{ kind: "error", text: err.message }]);
  });
}

// The run's error and the warnings it tells of, each with its place.
function messagesOf(doc, r) {
  const out = [];
  if (r.error) {
    const e = r.error;
    let where = "";
    if (e.line > 0 && e.in_document) where = `line ${e.line}, column ${e.column}`;
    else if (e.line > 0) where = `${doc.profileName}, line ${e.line}`;
    out.push({ kind: "error", where, text: e.message });
  }
  for (const w of r.warnings) {
    const where = w.line ? `line ${w.line}, column ${w.column}` : "";
    // The warnings the program tells of, in its words; the ones it only
    // counts, as what they are about, where they were met first.
    if (w.message) out.push({ kind: "warning", where, text: w.message });
    else out.push({ kind: "note", where, text: `${w.text || w.mnemonic}${w.count > 1 ? ` (${w.count} times)` : ""}` });
  }
  return out;
}

function reconvertAll() {
  state.generation++;
  for (const doc of state.docs.values()) convert(doc);
}

// The bytes of a document's worksheet in a format: the grid's WK1 as it is,
// another format converted when first asked for.
async function outputOf(doc, format) {
  if (!doc.result || doc.result.status === 255) return null;
  if (format === "wk1") return doc.wk1;
  if (doc.outputs[format]) return doc.outputs[format];
  const s = settings();
  const token = doc.token;
  const reply = await ask({
    op: "convert", id: doc.id, name: doc.name, document: doc.bytes.slice(0),
    profileName: doc.profileName, profile: state.profiles.get(doc.profileName).slice(0),
    format, insertText: s.insertText, protectSwitch: s.protectSwitch, csvSafe: s.csvSafe, grid: false,
  });
  if (reply.result.status === 255) throw new Error(reply.result.error ? reply.result.error.message : "failed");
  const bytes = new Uint8Array(reply.bytes);
  if (doc.token === token) doc.outputs[format] = bytes;
  return bytes;
}

function save(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30000);
}

async function download(doc) {
  const format = settings().format;
  try {
    const bytes = await outputOf(doc, format);
    if (bytes) save(outputName(doc, format), bytes, FORMATS[format].type);
  } catch (err) {
    say(`${doc.name}: ${err.message}`);
  }
}

async function downloadAll() {
  const format = settings().format;
  const files = [];
  try {
    for (const doc of state.docs.values()) {
      const bytes = await outputOf(doc, format);
      if (bytes) files.push({ name: outputName(doc, format), doc, bytes });
    }
    // Two documents of one name but for the extension keep theirs apart.
    const seen = new Map();
    for (const f of files) seen.set(f.name, (seen.get(f.name) || 0) + 1);
    for (const f of files) if (seen.get(f.name) > 1) f.name = `${f.doc.name}.${FORMATS[format].ext}`;
  } catch (err) {
    say(err.message);
    return;
  }
  if (files.length === 0) return;
  save(`worksheets-${format}.zip`, makeZip(files), "application/zip");
}

// ---------------------------------------------------------------------------
// The list of documents.

function buildDocEntry(doc) {
  const li = document.createElement("li");
  li.className = "doc";
  li.dataset.name = doc.name;
  const head = document.createElement("div");
  head.className = "doc-head";
  const name = document.createElement("span");
  name.className = "doc-name";
  name.textContent = doc.name;
  const profile = document.createElement("span");
  profile.className = "doc-profile hint";
  const st = document.createElement("span");
  st.className = "doc-state";
  // Told to a screen reader when the conversion ends, as are the messages.
  st.setAttribute("aria-live", "polite");
  head.append(name, st, profile);
  const messages = document.createElement("ul");
  messages.className = "messages";
  messages.setAttribute("aria-live", "polite");
  const buttons = document.createElement("div");
  buttons.className = "doc-buttons";
  const show = button("Show sheet", () => showSheet(doc));
  show.className = "show";
  const get = button("Download", () => download(doc));
  get.className = "download";
  const remove = button("Remove", () => removeDoc(doc));
  remove.className = "remove";
  remove.setAttribute("aria-label", `Remove ${doc.name}`);
  buttons.append(show, get, remove);
  li.append(head, messages, buttons);
  doc.el = { li, st, profile, messages, show, get };
  ui.docs.append(li);
  labelDownloads();
}

function button(text, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = text;
  b.addEventListener("click", onClick);
  return b;
}

function setDocState(doc, kind, text, messages) {
  const el = doc.el;
  el.li.dataset.state = kind;
  if (doc.ms !== undefined && kind === "done") el.li.dataset.ms = doc.ms.toFixed(1);
  el.st.textContent = text;
  el.st.className = "doc-state" + (kind === "failed" ? " failed" : "");
  el.profile.textContent = doc.profileName ? `with ${doc.profileName}` : "";
  el.messages.replaceChildren(...messages.map((m) => {
    const li = document.createElement("li");
    li.className = m.kind;
    if (m.where) {
      const where = document.createElement("span");
      where.className = "where";
      where.textContent = m.where + ": ";
      li.append(where);
    }
    li.append(document.createTextNode(m.text));
    return li;
  }));
  el.show.disabled = kind !== "done";
  el.get.disabled = kind !== "done";
  refreshButtons();
}

function labelDownloads() {
  const format = settings().format;
  for (const doc of state.docs.values()) {
    doc.el.get.textContent = `Download ${outputName(doc, format)}`;
  }
}

function renderProfiles() {
  const items = [];
  for (const name of state.profiles.keys()) {
    const base = cutExtension(name);
    const users = [...state.docs.values()].filter((d) => cutExtension(d.name) === base && profileOf(d) === name);
    const li = document.createElement("li");
    li.textContent = users.length > 0
      ? `${name}: the profile of ${users.map((d) => d.name).join(", ")}`
      : `${name}: a profile; no document of its name yet`;
    items.push(li);
  }
  ui.profiles.replaceChildren(...items);
}

function refreshButtons() {
  const any = state.docs.size > 0;
  ui.noDocs.hidden = any;
  ui.removeAll.disabled = !any && state.profiles.size === 0;
  ui.downloadAll.disabled = ![...state.docs.values()].some((d) => d.result && d.result.status !== 255);
}

function removeDoc(doc) {
  state.docs.delete(doc.name);
  doc.token = null;
  doc.el.li.remove();
  ask({ op: "close", id: doc.id }).catch(() => {});
  if (state.shown === doc) {
    state.shown = null;
    showSheet(null);
  }
  renderProfiles();
  refreshButtons();
}

// ---------------------------------------------------------------------------
// The grid.

function showSheet(doc) {
  state.shown = doc;
  for (const d of state.docs.values()) d.el.li.classList.toggle("shown", d === doc);
  ui.head.replaceChildren();
  ui.body.replaceChildren();
  ui.body.style.height = "0";
  ui.canvas.style.width = "";
  ui.grid.dataset.rows = doc && doc.sheet ? String(doc.sheet.rows) : "0";
  if (!doc || !doc.sheet) {
    ui.sheetTitle.textContent = doc ? `Sheet of ${doc.name}` : "Sheet";
    ui.sheetNote.textContent = doc && doc.el.li.dataset.state === "failed"
      ? `${doc.name} was not converted.` : "Choose a converted document to see its sheet.";
    return;
  }
  const sheet = doc.sheet;
  ui.sheetTitle.textContent = `Sheet of ${doc.name}`;
  ui.sheetNote.textContent = `${sheet.rows} row${sheet.rows === 1 ? "" : "s"}, columns A to ${
    sheet.columns.length ? sheet.columns[sheet.columns.length - 1].name : "A"}.`;
  // The row numbers' gutter, and the columns' places in characters.
  doc.gutter = String(sheet.rows === 0 ? 2 : sheet.rows).length;
  const corner = document.createElement("span");
  corner.className = "corner";
  corner.textContent = " ".repeat(doc.gutter + 1);
  const heads = [corner];
  const lines = [];
  let x = doc.gutter + 1;
  for (const col of sheet.columns) {
    const w = col.width;
    if (w === 0) continue;
    const pad = col.name.length < w ? Math.floor((w - col.name.length) / 2) : 0;
    const span = document.createElement("span");
    span.className = "col";
    span.textContent = (" ".repeat(pad) + col.name.slice(0, w - pad)).padEnd(w);
    heads.push(span);
    x += w;
    const line = document.createElement("div");
    line.className = "colline";
    line.style.left = `${x}ch`;
    lines.push(line);
  }
  ui.head.replaceChildren(...heads);
  doc.lines = lines;
  ui.canvas.style.width = `${x + 1}ch`;
  ui.body.style.height = `${sheet.rows * 1.5}em`;
  ui.grid.scrollTop = 0;
  ui.grid.scrollLeft = 0;
  doc.drawn = null;
  drawRows();
}

let drawQueued = false;
function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    drawRows();
  });
}

// Lays out the rows in view (and a margin around them), fetching the blocks
// of rows the worker has not sent yet.
function drawRows() {
  const doc = state.shown;
  if (!doc || !doc.sheet || doc.sheet.rows === 0) return;
  const lineHeight = ui.head.getBoundingClientRect().height || 24;
  const top = Math.max(0, ui.grid.scrollTop - lineHeight);
  const first = Math.max(0, Math.floor(top / lineHeight) - MARGIN);
  const last = Math.min(doc.sheet.rows - 1, Math.ceil((top + ui.grid.clientHeight) / lineHeight) + MARGIN);
  let missing = false;
  for (let b = Math.floor(first / BLOCK); b <= Math.floor(last / BLOCK); b++) {
    if (!doc.blocks.has(b)) {
      missing = true;
      doc.blocks.set(b, null);
      const from = b * BLOCK;
      ask({ op: "rows", id: doc.id, from, to: Math.min(from + BLOCK, doc.sheet.rows) - 1 }).then((reply) => {
        doc.blocks.set(b, reply.lines);
        if (state.shown === doc) {
          doc.drawn = null;
          drawRows();
        }
      }, () => doc.blocks.delete(b));
    } else if (doc.blocks.get(b) === null) {
      missing = true;
    }
  }
  const key = `${first}:${last}`;
  if (doc.drawn === key) return;
  if (!missing) doc.drawn = key;
  const rows = [...doc.lines];
  for (let r = first; r <= last; r++) {
    const block = doc.blocks.get(Math.floor(r / BLOCK));
    if (!block) continue;
    rows.push(rowElement(doc, r, block[r % BLOCK] ?? ""));
  }
  ui.body.replaceChildren(...rows);
  // How long the document took from being chosen to its first rows shown.
  if (doc.added !== undefined && rows.length > doc.lines.length) {
    doc.el.li.dataset.shownMs = (performance.now() - doc.added).toFixed(1);
    doc.added = undefined;
  }
}

function rowElement(doc, r, line) {
  const div = document.createElement("div");
  div.className = "row";
  div.dataset.row = String(r + 1);
  div.style.top = `${r * 1.5}em`;
  const rn = document.createElement("span");
  rn.className = "rn";
  rn.textContent = String(r + 1).padStart(doc.gutter) + " ";
  div.append(rn);
  // Label text is marked ESC[2m, unprotected cells ESC[4m, as on a terminal.
  const marks = /\x1b\[(\d+)m/g;
  let dim = false;
  let under = false;
  let at = 0;
  const put = (text) => {
    if (text === "") return;
    if (!dim && !under) {
      div.append(document.createTextNode(text));
      return;
    }
    const span = document.createElement("span");
    span.className = (dim ? "t" : "") + (dim && under ? " " : "") + (under ? "u" : "");
    span.textContent = text;
    div.append(span);
  };
  for (let m; (m = marks.exec(line)); ) {
    put(line.slice(at, m.index));
    if (m[1] === "0") dim = under = false;
    else if (m[1] === "2") dim = true;
    else if (m[1] === "4") under = true;
    at = marks.lastIndex;
  }
  put(line.slice(at));
  return div;
}

// ---------------------------------------------------------------------------
// Wiring.

function wire() {
  ui.files.addEventListener("change", () => {
    addFiles(ui.files.files).finally(() => { ui.files.value = ""; });
  });
  const over = (on) => (event) => {
    event.preventDefault();
    ui.drop.classList.toggle("over", on);
  };
  document.addEventListener("dragover", over(true));
  document.addEventListener("dragleave", over(false));
  document.addEventListener("drop", (event) => {
    over(false)(event);
    if (event.dataTransfer && event.dataTransfer.files) addFiles(event.dataTransfer.files);
  });
  for (const radio of document.querySelectorAll('input[name="format"]')) radio.addEventListener("change", labelDownloads);
  ui.insertText.addEventListener("change", reconvertAll);
  ui.protect.addEventListener("change", reconvertAll);
  ui.csvSafe.addEventListener("change", () => {
    for (const doc of state.docs.values()) if (doc.outputs) delete doc.outputs.csv;
  });
  ui.downloadAll.addEventListener("click", downloadAll);
  ui.removeAll.addEventListener("click", () => {
    for (const doc of [...state.docs.values()]) removeDoc(doc);
    state.profiles.clear();
    renderProfiles();
    refreshButtons();
  });
  ui.grid.addEventListener("scroll", queueDraw, { passive: true });
  window.addEventListener("resize", () => {
    if (state.shown) state.shown.drawn = null;
    queueDraw();
  });
}

startWorker();
wire();
refreshButtons();
