"""qx2wk1: qx_text documents into worksheets (WK1, XLSX, CSV) and cells."""

import enum
import os
from typing import IO, Any, Iterator, Literal, NamedTuple, Optional, Sequence, Union


_Path = Union[str, os.PathLike[str]]
_Input = Union[_Path, bytes, bytearray, memoryview, IO[bytes]]
_Format = Literal["wk1", "xlsx", "csv", "WK1", "XLSX", "CSV"]

__version__: str

class ErrorCode(enum.IntEnum):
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

def error_text(code: Union[ErrorCode, int]) -> str: ...

class Error(Exception):
    message: str
    code: Union[ErrorCode, int]
    mnemonic: str
    offset: Optional[int]
    line: Optional[int]
    column: Optional[int]
    def __init__(
        self,
        message: str,
        code: Union[ErrorCode, int] = ...,
        mnemonic: str = ...,
        offset: Optional[int] = ...,
        line: Optional[int] = ...,
        column: Optional[int] = ...,
    ) -> None: ...

class ConversionWarning(UserWarning):
    code: Optional[Union[ErrorCode, int]]
    mnemonic: str
    count: int
    offset: Optional[int]
    def __init__(
        self,
        message: str,
        code: Optional[Union[ErrorCode, int]] = ...,
        mnemonic: str = ...,
        count: int = ...,
        offset: Optional[int] = ...,
    ) -> None: ...

class DroppedCellsWarning(ConversionWarning): ...

class Cell(NamedTuple):
    row: int
    column: int
    kind: Literal["integer", "number", "label"]
    value: Union[int, float, str]
    raw: Optional[bytes]
    align: Optional[Literal["left", "right", "centre"]]
    number_format: Literal["fixed", "scientific", "currency", "percent", "comma", "general", "default", "other"]
    decimals: Optional[int]
    protected: bool

class WarningRecord(NamedTuple):
    code: Union[ErrorCode, int]
    mnemonic: str
    count: int
    offset: Optional[int]

class Result(NamedTuple):
    status: int
    cells_written: int
    cells_dropped_rows: int
    cells_dropped_cols: int
    warnings: list[WarningRecord]
    data: Optional[bytes]

class Sheet:
    warnings: list[WarningRecord]
    cells_dropped_rows: int
    cells_dropped_cols: int
    @property
    def cells(self) -> Iterator[Cell]: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Cell]: ...
    def rows(self) -> list[list[Union[int, float, str, None]]]: ...
    @property
    def widths(self) -> list[int]: ...
    @property
    def last_row(self) -> int: ...
    @property
    def last_column(self) -> int: ...
    def to_pandas(self) -> Any: ...

def convert(
    input: _Input,
    output: Union[_Path, IO[bytes], None] = ...,
    profile: Optional[_Input] = ...,
    format: Optional[_Format] = ...,
    *,
    name: Optional[_Path] = ...,
    insert_text: Optional[str] = ...,
    protect_switch: Optional[str] = ...,
    temp_dir: Optional[_Path] = ...,
    home_dirs: Sequence[_Path] = ...,
    convert_dirs: Sequence[_Path] = ...,
) -> Result: ...
def read(
    document: _Input,
    profile: Optional[_Input] = ...,
    *,
    name: Optional[_Path] = ...,
    insert_text: Optional[str] = ...,
    protect_switch: Optional[str] = ...,
    temp_dir: Optional[_Path] = ...,
    home_dirs: Sequence[_Path] = ...,
    convert_dirs: Sequence[_Path] = ...,
) -> Sheet: ...
