// The converter, in a worker of its own so that the page stays responsive
// while a large document converts. It answers the page's messages:
//   {op: "convert", id, name, document, profileName, profile, format,
//    insertText, protectSwitch, csvSafe, grid, firstRows}
//     -> {id, ok, result, bytes, ms, sheet}   (sheet: with grid, the grid's size,
//                                              and its first firstRows rows)
//   {op: "rows", id, from, to} -> {id, ok, lines}   (the grid's rows, from 0)
//   {op: "close", id}          the document's grid is no longer needed
// Every answer carries the request's `seq`; a failed one {ok: false, error,
// broken}, broken when the module can take no more calls.
"use strict";
importScripts("qx2wk1.js");

const ready = createConverter({
  locateFile: (path) => path,
  print: () => {},
  printErr: () => {},
});
const sheets = new Map(); // document id -> the module's sheet handle
const FORMATS = { wk1: 0, xlsx: 1, csv: 2 };
const encoder = new TextEncoder();

// Copies bytes (or a string, as UTF-8 with its NUL) into the module's memory.
function copyIn(M, data) {
  const bytes = typeof data === "string" ? encoder.encode(data + "\0") : new Uint8Array(data);
  const at = M._malloc(Math.max(bytes.length, 1));
  M.HEAPU8.set(bytes, at);
  return at;
}

function convert(M, msg) {
  const owned = [];
  const put = (data) => {
    if (data === null || data === undefined) return 0;
    const at = copyIn(M, data);
    owned.push(at);
    return at;
  };
  const start = performance.now();
  const doc = new Uint8Array(msg.document);
  const prof = msg.profile ? new Uint8Array(msg.profile) : null;
  const c = M._qx_convert(
    put(doc), doc.length, put(msg.name),
    prof ? put(prof) : 0, prof ? prof.length : 0, put(msg.profileName || ""),
    FORMATS[msg.format] ?? 0,
    msg.insertText ? put(msg.insertText) : 0,
    msg.protectSwitch ? put(msg.protectSwitch) : 0,
    msg.csvSafe ? 1 : 0);
  for (const at of owned) M._free(at);
  const result = JSON.parse(M.UTF8ToString(M._qx_conversion_json(c)));
  const size = M._qx_conversion_size(c);
  const data = M._qx_conversion_data(c);
  const bytes = M.HEAPU8.slice(data, data + size).buffer;
  const ms = performance.now() - start;
  // The grid reads the worksheet where the conversion left it.
  let sheet = null;
  if (msg.grid) {
    closeSheet(M, msg.id);
    if (result.status !== 255 && msg.format === "wk1") {
      const handle = M._qx_sheet_open(data, size);
      sheets.set(msg.id, handle);
      sheet = JSON.parse(M.UTF8ToString(M._qx_sheet_info(handle)));
      // The first rows come along, for the grid to show at once.
      if (msg.firstRows > 0 && sheet.rows > 0) sheet.first = rowsOf(M, handle, 0, Math.min(msg.firstRows, sheet.rows) - 1);
    }
  }
  M._qx_conversion_free(c);
  return { reply: { ok: true, result, bytes, ms, sheet }, transfer: [bytes] };
}

function rowsOf(M, handle, from, to) {
  const text = M.UTF8ToString(M._qx_sheet_rows(handle, from, to));
  return text === "" ? [] : text.slice(0, -1).split("\n");
}

function closeSheet(M, id) {
  const handle = sheets.get(id);
  if (handle !== undefined) {
    M._qx_sheet_free(handle);
    sheets.delete(id);
  }
}

onmessage = async (event) => {
  const msg = event.data;
  let M;
  try {
    M = await ready;
  } catch (err) {
    postMessage({ seq: msg.seq, id: msg.id, ok: false, error: "the converter could not be loaded: " + err });
    return;
  }
  try {
    if (msg.op === "convert") {
      const { reply, transfer } = convert(M, msg);
      postMessage({ seq: msg.seq, id: msg.id, ...reply }, transfer);
    } else if (msg.op === "rows") {
      const handle = sheets.get(msg.id);
      const lines = handle === undefined ? [] : rowsOf(M, handle, msg.from, msg.to);
      postMessage({ seq: msg.seq, id: msg.id, ok: true, lines });
    } else if (msg.op === "close") {
      closeSheet(M, msg.id);
      postMessage({ seq: msg.seq, id: msg.id, ok: true });
    }
  } catch (err) {
    // A trap of the module (memory ran out, or a fault) leaves it unusable:
    // the page starts another worker.
    const broken = err instanceof WebAssembly.RuntimeError;
    postMessage({ seq: msg.seq, id: msg.id, ok: false, broken, error: String(err && err.message ? err.message : err) });
  }
};
