"""The Python module: conversions from paths, bytes and file objects give the
program's worksheets; read() gives the cells wk1dump reads from the WK1 (and,
past WK1's limits, those of the XLSX); errors and warnings; threads.

Run by ctest (python.pytest) with the build's package on PYTHONPATH and
QX2WK1_SOURCE_DIR, QX2WK1_PROGRAM and QX2WK1_WK1DUMP set.
"""

import io
import json
import os
import pathlib
import re
import subprocess
import threading
import warnings
import zipfile

import pytest

import qx2wk1

SOURCE = pathlib.Path(os.environ["QX2WK1_SOURCE_DIR"])
PROGRAM = os.environ["QX2WK1_PROGRAM"]
WK1DUMP = os.environ["QX2WK1_WK1DUMP"]
EXAMPLES = ["report", "pricelist", "memo"]
TINY_PROFILE = b"VERSION=1\nFONTID=1\nCOLW=12\n\nPPDID=1\nTYPE=N\nFONT=1\nEND\n"
START = b'[a"t";"a"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0]'


def example(name):
    return SOURCE / "examples" / f"{name}.qxt"


def program_output(document, fmt, tmp_path):
    """The worksheet the program writes, with the built-in catalogs."""
    out = tmp_path / f"program.{fmt}"
    env = {k: v for k, v in os.environ.items() if k not in ("OKV", "CONVERT", "WK1ILCST", "WK1ILHSW")}
    subprocess.run([PROGRAM, "-q", "-f", fmt, str(document), str(out)], check=True, env=env)
    return out.read_bytes()


def xlsx_members(data):
    """An XLSX's members, its times of writing left out."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        members = {n: z.read(n) for n in z.namelist()}
    core = "docProps/core.xml"
    members[core] = re.sub(rb"<dcterms:(created|modified)[^<]*</dcterms:\1>", b"", members[core])
    return members


def same_worksheet(fmt, a, b):
    return xlsx_members(a) == xlsx_members(b) if fmt == "xlsx" else a == b


@pytest.mark.parametrize("name", EXAMPLES)
@pytest.mark.parametrize("fmt", ["wk1", "csv", "xlsx"])
def test_paths_bytes_and_file_objects_give_the_programs_worksheet(name, fmt, tmp_path):
    expected = program_output(example(name), fmt, tmp_path)
    doc = example(name).read_bytes()
    profile = example(name).with_suffix(".@qx").read_bytes()
    target = tmp_path / f"{name}.{fmt}"
    # path -> path (the format from the extension), bytes -> bytes, file -> file
    assert qx2wk1.convert(example(name), target).status == 0
    assert same_worksheet(fmt, target.read_bytes(), expected)
    from_bytes = qx2wk1.convert(doc, None, profile=profile, format=fmt, name=f"{name}.qxt")
    assert same_worksheet(fmt, from_bytes.data, expected)
    sink = io.BytesIO()
    with open(example(name), "rb") as f, open(example(name).with_suffix(".@qx"), "rb") as p:
        result = qx2wk1.convert(f, sink, profile=p, format=fmt)
    assert result.data is None
    assert same_worksheet(fmt, sink.getvalue(), expected)
    assert from_bytes.cells_written == result.cells_written > 0


def wk1dump_cells(path):
    dumped = json.loads(subprocess.run([WK1DUMP, "--json", str(path)], check=True, capture_output=True).stdout)
    return dumped


def as_dumped(cell):
    """A cell in the shape of wk1dump's, with the fields both have."""
    d = {"row": cell.row, "column": cell.column, "type": cell.kind, "value": cell.value}
    if cell.kind == "label":
        d["align"] = {"centre": "center"}.get(cell.align, cell.align)
        assert isinstance(cell.raw, bytes)
    d.update(format=cell.number_format, decimals=cell.decimals, protected=cell.protected)
    return d


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


@pytest.mark.parametrize("name", EXAMPLES)
def test_read_gives_the_cells_wk1dump_reads(name):
    sheet = qx2wk1.read(example(name))
    dumped = wk1dump_cells(SOURCE / "tests" / "examples" / f"{name}.wk1")
    want = [{k: v for k, v in c.items() if k not in ("address", "prefix", "display", "format_byte")} for c in dumped["cells"]]
    assert [as_dumped(c) for c in sheet.cells] == want
    assert len(sheet) == len(want)
    assert sheet.last_row == dumped["range"]["last_row"]
    assert sheet.last_column == dumped["range"]["last_column"]
    assert {column_name(k): w for k, w in enumerate(sheet.widths)} == dumped["column_widths"]
    # The same from bytes, and from a file object.
    doc = example(name).read_bytes()
    profile = example(name).with_suffix(".@qx").read_bytes()
    assert list(qx2wk1.read(doc, profile=profile).cells) == list(sheet.cells)
    with open(example(name), "rb") as f:
        # The profile is looked for beside paths only.
        with pytest.raises(qx2wk1.Error, match="needs a profile"):
            qx2wk1.read(f)
        assert list(qx2wk1.read(f, profile=profile).cells) == list(sheet.cells)


def long_document(lines):
    body = b"".join(b"line %d[R" % i for i in range(lines))
    return START + b"[v0;2][p1]" + body + b"end[N[nR][Z"


def test_past_wk1s_limits_the_cells_are_the_xlsxs(tmp_path):
    import openpyxl

    doc = long_document(9000)
    sheet = qx2wk1.read(doc, profile=TINY_PROFILE)
    assert len(sheet) == 9001 and sheet.cells_dropped_rows == 0
    xlsx = tmp_path / "long.xlsx"
    assert qx2wk1.convert(doc, xlsx, profile=TINY_PROFILE).status == 0
    book = openpyxl.load_workbook(xlsx)
    got = {(c.row - 1, c.column - 1): c.value for row in book.active.iter_rows() for c in row if c.value is not None}
    assert {(c.row, c.column): c.value for c in sheet.cells} == got
    # WK1 leaves the later rows out, and says so.
    with pytest.warns(qx2wk1.DroppedCellsWarning) as caught:
        wk1 = qx2wk1.convert(doc, None, profile=TINY_PROFILE, format="wk1")
    assert wk1.status == 1 and wk1.cells_dropped_rows == caught[0].message.count > 0
    assert wk1.cells_written + wk1.cells_dropped_rows == len(sheet)


def test_rows_and_data_frames():
    sheet = qx2wk1.read(example("report"))
    rows = sheet.rows()
    assert len(rows) == sheet.last_row + 1
    assert all(len(r) == sheet.last_column + 1 for r in rows)
    for c in sheet.cells:
        assert rows[c.row][c.column] == c.value
    assert sum(v is not None for r in rows for v in r) == len(sheet)
    frame = sheet.to_pandas()
    assert list(frame.columns) == [column_name(k) for k in range(sheet.last_column + 1)]
    assert list(frame.index) == list(range(1, len(rows) + 1))
    assert frame.loc[6, "A"] == "Revenue" and frame.loc[6, "B"] == 1250
    assert isinstance(next(iter(sheet)), qx2wk1.Cell) and "cells" in repr(sheet)


def lonely(folder):
    """A document without a profile beside it."""
    path = folder / "lonely.qxt"
    path.write_bytes(START + b"[Z")
    return path


@pytest.mark.parametrize(
    "call, code, mnemonic, says",
    [
        (lambda tmp: qx2wk1.convert(tmp / "absent.qxt", tmp / "out.wk1"), qx2wk1.ErrorCode.NOSOURCE, "NOSOURCE", "No such file"),
        (lambda tmp: qx2wk1.read(b"[p1]x"), qx2wk1.ErrorCode.USAGE, "USAGE", "needs a profile"),
        (lambda tmp: qx2wk1.read(START + b"[\x80", profile=TINY_PROFILE), qx2wk1.ErrorCode.QXPARSE, "QXPARSE", ""),
        (lambda tmp: qx2wk1.read(lonely(tmp)), qx2wk1.ErrorCode.NOQXCP, "NOQXCP", ".@qx (or .@tf)"),
    ],
)
def test_errors_raise_with_their_code(call, code, mnemonic, says, tmp_path):
    with pytest.raises(qx2wk1.Error) as caught:
        call(tmp_path)
    e = caught.value
    assert e.code == code and e.code == int(code) and e.mnemonic == mnemonic
    assert says in e.message and mnemonic in str(e)
    # Only an error in the document's text has a place in it.
    if code == qx2wk1.ErrorCode.QXPARSE:
        assert e.line == 1 and e.column == len(START) + 1
    else:
        assert e.line is None and e.column is None
    assert not (tmp_path / "out.wk1").exists()


def test_where_an_error_lies_and_what_a_reader_raises():
    with pytest.raises(qx2wk1.Error) as caught:
        qx2wk1.read(START + b"[\x80", profile=TINY_PROFILE)
    assert caught.value.offset == len(START)

    class Broken(io.RawIOBase):
        def readinto(self, buffer):
            raise OSError("the disk went away")

    with pytest.raises(OSError, match="the disk went away"):
        qx2wk1.read(Broken(), profile=TINY_PROFILE)
    with pytest.raises(TypeError, match="document must be a path"):
        qx2wk1.read(12)
    with pytest.raises(ValueError, match="no format"):
        qx2wk1.convert(example("memo"), None, format="pdf")


def test_warnings_go_through_the_warnings_module():
    doc = START + b"[p1]A[N[yB][y][Z"
    with pytest.warns(qx2wk1.ConversionWarning) as caught:
        sheet = qx2wk1.read(doc, profile=TINY_PROFILE)
    (w,) = [c.message for c in caught]
    assert w.code == qx2wk1.ErrorCode.NOHANDLER and w.mnemonic == "NOHANDLER"
    assert w.count == 2 and w.offset == doc.index(b"[yB")
    assert sheet.warnings == [qx2wk1.WarningRecord(qx2wk1.ErrorCode.NOHANDLER, "NOHANDLER", 2, w.offset)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        qx2wk1.read(example("memo"))  # nothing to warn about


def test_threads_convert_at_once_as_one_at_a_time():
    docs = [(example(n).read_bytes(), example(n).with_suffix(".@qx").read_bytes()) for n in EXAMPLES] * 8
    alone = [qx2wk1.convert(d, None, profile=p, format="csv").data for d, p in docs]
    together = [None] * len(docs)

    def work(i):
        d, p = docs[i]
        together[i] = qx2wk1.convert(d, None, profile=p, format="csv").data

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(docs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_the_package_has_its_stubs_and_docstrings():
    folder = pathlib.Path(qx2wk1.__file__).parent
    for stub in ("__init__.pyi", "_qx2wk1.pyi", "py.typed"):
        assert (folder / stub).exists(), stub
    for thing in (qx2wk1, qx2wk1.convert, qx2wk1.read, qx2wk1.Sheet, qx2wk1.Sheet.to_pandas, qx2wk1.Cell, qx2wk1.Error):
        assert thing.__doc__ and len(thing.__doc__) > 20, thing
    assert qx2wk1.__version__ == subprocess.run([PROGRAM, "--version"], capture_output=True, text=True).stdout.split()[1]
    assert qx2wk1.error_text(qx2wk1.ErrorCode.BADFIL) == "File or object does not exist"
