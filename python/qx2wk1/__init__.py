"""qx2wk1: qx_text documents into worksheets (WK1, XLSX, CSV) and cells.

    import qx2wk1
    qx2wk1.convert("report.qxt", "report.xlsx")      # the profile beside it
    sheet = qx2wk1.read(open("report.qxt", "rb"), profile=b"VERSION=1\\n...")
    for cell in sheet.cells:
        print(cell.row, cell.column, cell.value)
    frame = sheet.to_pandas()

A document and a profile are each a path (str or os.PathLike), bytes (any
object with the buffer protocol: bytes, bytearray, memoryview, mmap) or a
binary file object (read in blocks as the conversion goes). A profile left
out is looked for beside a document given by its path. Conversions release
the GIL: threads convert documents at the same time.

A failed conversion raises qx2wk1.Error; problems the converter carried on
from, and cells left out past the sheet's limits, are issued as warnings
(qx2wk1.ConversionWarning) through the warnings module.
"""

import collections
import enum
import os
import warnings as _warnings

from . import _qx2wk1

__all__ = [
    "Cell",
    "ConversionWarning",
    "DroppedCellsWarning",
    "Error",
    "ErrorCode",
    "Result",
    "Sheet",
    "WarningRecord",
    "__version__",
    "convert",
    "error_text",
    "read",
]

__version__ = _qx2wk1.version()


class ErrorCode(enum.IntEnum):
    """The codes of errors and warnings, named after their mnemonics."""

    OK = 0
    QXPARSE = -1
    BADFIL = -2
    EOF = -3
    FLSYSER = -4
    SYSTEM = -5
    FLXSTS = -6
    VERSION = -7
    NOTAB = -8
    NOFONT = -9
    PASTMARG = -10
    NOPPD = -11
    BADJUST = -12
    BADFONTW = -13
    BADTABT = -14
    BADTABC = -15
    USAGE = -16
    NOSOURCE = -17
    NOHANDLER = -18
    NOQXCP = -19
    QXCPPARS = -20
    BADLNSP = -21
    LNSPGVSP = -22
    BADUNIT = -23
    SAMEFONT = -24
    BADCOLW = -25
    TWOROW = -26
    NOCELLS = -27
    LONGLINE = -28
    ROWLIMIT = -29
    COLLIMIT = -30


def error_text(code):
    """The error table's text of a code ("File or object does not exist")."""
    return _qx2wk1.error_text(int(code))


def _code(value):
    try:
        return ErrorCode(value)
    except ValueError:
        return value


class Error(Exception):
    """A conversion that failed.

    code: the ErrorCode; mnemonic: its name ("NOSOURCE"); message: the text
    shown for it; offset, line, column: where in the document it was met
    (None when not in the document, or not known).
    """

    def __init__(self, message, code=ErrorCode.SYSTEM, mnemonic="", offset=None, line=None, column=None):
        super().__init__(message)
        self.message = message
        self.code = _code(code)
        self.mnemonic = mnemonic
        self.offset = offset
        self.line = line
        self.column = column

    def __str__(self):
        return f"{self.message} ({self.mnemonic})" if self.mnemonic else self.message


class ConversionWarning(UserWarning):
    """A kind of problem a conversion met in the document and carried on
    from: code, mnemonic, count (how often), offset (where first; None when
    not in the document)."""

    def __init__(self, message, code=None, mnemonic="", count=0, offset=None):
        super().__init__(message)
        self.code = _code(code) if code is not None else None
        self.mnemonic = mnemonic
        self.count = count
        self.offset = offset


class DroppedCellsWarning(ConversionWarning):
    """Cells past the sheet's last row or column were left out (count)."""


Cell = collections.namedtuple(
    "Cell", ["row", "column", "kind", "value", "raw", "align", "number_format", "decimals", "protected"]
)
Cell.__doc__ = """One cell of a sheet.

row, column: from 0 (row 1, column A); kind: "integer", "number" or "label";
value: an int, a float or the label's text (str); raw: a label's bytes as the
worksheet holds them (its character set), None for numbers; align: a label's
"left", "right" or "centre", None for numbers; number_format: "fixed",
"scientific", "currency", "percent", "comma", "general", "default" (the
sheet's, which labels have) or "other"; decimals: the format's decimal
places, None when it has none; protected: False for a cell open for entry.
"""

WarningRecord = collections.namedtuple("WarningRecord", ["code", "mnemonic", "count", "offset"])
WarningRecord.__doc__ = "A kind of problem carried on from: its code, mnemonic, count and first offset."

Result = collections.namedtuple(
    "Result", ["status", "cells_written", "cells_dropped_rows", "cells_dropped_cols", "warnings", "data"]
)
Result.__doc__ = """What a conversion did.

status: 0 (written in full) or 1 (written, cells past the sheet's limits left
out); cells_written, cells_dropped_rows, cells_dropped_cols: counts;
warnings: WarningRecord tuples; data: the worksheet's bytes when the output
was None, else None.
"""


def _column_name(index):
    name = ""
    index += 1
    while index > 0:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


class Sheet:
    """The cells of a document as qx2wk1.read gives them."""

    __slots__ = ("_native", "warnings", "cells_dropped_rows", "cells_dropped_cols")

    def __init__(self, native, warnings, dropped_rows, dropped_cols):
        self._native = native
        self.warnings = warnings
        self.cells_dropped_rows = dropped_rows
        self.cells_dropped_cols = dropped_cols

    @property
    def cells(self):
        """An iterator of Cell named tuples, row by row, in the order they came."""
        return self._native.cells()

    def __len__(self):
        return len(self._native)

    def __iter__(self):
        return self._native.cells()

    def rows(self):
        """Rows 0 to last_row as lists of values (None where no cell is), each
        last_column + 1 long."""
        return self._native.rows()

    @property
    def widths(self):
        """The widths of the columns 0 to last_column, in characters."""
        return self._native.widths

    @property
    def last_row(self):
        """The last row of the sheet's range, from 0."""
        return self._native.last_row

    @property
    def last_column(self):
        """The last column of the sheet's range, from 0."""
        return self._native.last_column

    def to_pandas(self):
        """The rows as a pandas DataFrame: columns named "A", "B", ..., rows
        numbered from 1, None (NaN in number columns) where no cell is."""
        try:
            import pandas
        except ImportError as e:
            raise ImportError("Sheet.to_pandas needs pandas (Debian: python3-pandas)") from e
        rows = self.rows()
        columns = [_column_name(k) for k in range(self.last_column + 1)]
        return pandas.DataFrame(rows, columns=columns, index=pandas.RangeIndex(1, len(rows) + 1))

    def __repr__(self):
        return f"<qx2wk1.Sheet of {len(self)} cells, to row {self.last_row + 1}, column {_column_name(self.last_column)}>"


def _source(value, what):
    """The kind of a document or profile and the object the extension takes."""
    if isinstance(value, (str, os.PathLike)):
        return "path", os.fsdecode(value)
    if hasattr(value, "read"):
        return "reader", value
    try:
        memoryview(value)
    except TypeError:
        raise TypeError(
            f"{what} must be a path, bytes or a binary file object, not {type(value).__name__}"
        ) from None
    return "bytes", value


def _settings(insert_text, protect_switch, temp_dir, home_dirs, convert_dirs):
    s = _qx2wk1.Settings()
    s.insert_text = insert_text
    s.protect_switch = protect_switch
    s.temp_dir = None if temp_dir is None else os.fsdecode(temp_dir)
    s.home_dirs = [os.fsdecode(d) for d in home_dirs]
    s.convert_dirs = [os.fsdecode(d) for d in convert_dirs]
    return s


def _name_of(document, name):
    if name is not None:
        return os.fsdecode(name)
    # A file object's name names the sheet as its path would.
    n = getattr(document, "name", None)
    return os.fsdecode(n) if isinstance(n, (str, bytes, os.PathLike)) else ""


def _finish(result, stacklevel):
    """Raises the error of a failed conversion; issues its warnings."""
    (status, code, mnemonic, message, offset, line, column, written, dropped_rows, dropped_cols, records) = result
    if status == 255:
        raise Error(
            message or error_text(code) or "the conversion failed",
            code,
            mnemonic,
            None if offset < 0 else offset,
            None if line <= 0 else line,
            None if column <= 0 else column,
        )
    warnings = [WarningRecord(_code(c), m, n, None if o < 0 else o) for (c, m, n, o) in records]
    for w in warnings:
        where = f", first at byte {w.offset}" if w.offset is not None else ""
        times = "once" if w.count == 1 else f"{w.count} times"
        _warnings.warn(
            ConversionWarning(f"{w.mnemonic}: {error_text(w.code)} ({times}{where})", w.code, w.mnemonic, w.count, w.offset),
            stacklevel=stacklevel + 1,
        )
    for count, past in ((dropped_rows, "row"), (dropped_cols, "column")):
        if count > 0:
            _warnings.warn(
                DroppedCellsWarning(f"{count} cells past the sheet's last {past} were left out", count=count),
                stacklevel=stacklevel + 1,
            )
    return status, written, dropped_rows, dropped_cols, warnings


def convert(
    input,
    output=None,
    profile=None,
    format=None,
    *,
    name=None,
    insert_text=None,
    protect_switch=None,
    temp_dir=None,
    home_dirs=(),
    convert_dirs=(),
):
    """Converts a document into a worksheet; returns a Result.

    input: the document (a path, bytes or a binary file object). output: a
    path (written through a temporary file beside it, renamed into place when
    complete), a binary file object (the worksheet is written to it), or None
    (the worksheet's bytes are Result.data). profile: like input; None looks
    beside a document given by its path. format: "wk1", "xlsx" or "csv"; None
    takes the output path's extension, else WK1. name: what the document is
    called in messages and the XLSX sheet's name (default: the file object's
    name). insert_text: the text inserted at entry fields; protect_switch:
    "OFF" keeps every cell protected; temp_dir: where temporary files go;
    home_dirs, convert_dirs: folders of the catalogs bmenus.msg and udf.msg
    (none: the built-in ones).

    Raises Error when the conversion fails (an existing output file is left
    as it was).
    """
    kind, document = _source(input, "input")
    profile_kind, profile_object = _source(profile, "profile") if profile is not None else (None, None)
    writer = None
    path = None
    if output is not None:
        if isinstance(output, (str, os.PathLike)):
            path = os.fsdecode(output)
        elif hasattr(output, "write"):
            writer = output
        else:
            raise TypeError(f"output must be a path, a binary file object or None, not {type(output).__name__}")
    result, data = _qx2wk1.convert(
        kind,
        document,
        _name_of(input, name) if kind != "path" else "",
        profile_kind,
        profile_object,
        path,
        format,
        _settings(insert_text, protect_switch, temp_dir, home_dirs, convert_dirs),
    )
    status, written, dropped_rows, dropped_cols, warnings = _finish(result, 2)
    if writer is not None:
        writer.write(data)
        data = None
    return Result(status, written, dropped_rows, dropped_cols, warnings, data)


def read(
    document,
    profile=None,
    *,
    name=None,
    insert_text=None,
    protect_switch=None,
    temp_dir=None,
    home_dirs=(),
    convert_dirs=(),
):
    """Reads a document's cells; returns a Sheet.

    document, profile and the settings as for convert. The sheet has the
    limits of XLSX and CSV (1 048 576 rows, 16 384 columns). Raises Error
    when the conversion fails.
    """
    kind, obj = _source(document, "document")
    profile_kind, profile_object = _source(profile, "profile") if profile is not None else (None, None)
    result, native = _qx2wk1.read(
        kind,
        obj,
        _name_of(document, name) if kind != "path" else "",
        profile_kind,
        profile_object,
        _settings(insert_text, protect_switch, temp_dir, home_dirs, convert_dirs),
        Cell,
    )
    _status, _written, dropped_rows, dropped_cols, warnings = _finish(result, 2)
    return Sheet(native, warnings, dropped_rows, dropped_cols)
