"""The extension behind the qx2wk1 package: use the package's functions."""

from typing import Any, Iterator, Optional

class CellIterator:
    def __iter__(self) -> CellIterator: ...
    def __next__(self) -> Any: ...

class Sheet:
    def __len__(self) -> int: ...
    def cells(self) -> CellIterator: ...
    def rows(self) -> list[list[Any]]: ...
    @property
    def last_row(self) -> int: ...
    @property
    def last_column(self) -> int: ...
    @property
    def widths(self) -> list[int]: ...

class Settings:
    insert_text: Optional[str]
    protect_switch: Optional[str]
    temp_dir: Optional[str]
    home_dirs: list[str]
    convert_dirs: list[str]
    def __init__(self) -> None: ...

def convert(
    document_kind: str,
    document: Any,
    name: str,
    profile_kind: Optional[str],
    profile: Any,
    output: Optional[str],
    format: Optional[str],
    settings: Settings,
) -> tuple[tuple[Any, ...], Optional[bytes]]: ...
def read(
    document_kind: str,
    document: Any,
    name: str,
    profile_kind: Optional[str],
    profile: Any,
    settings: Settings,
    cell_type: type,
) -> tuple[tuple[Any, ...], Optional[Sheet]]: ...
def error_text(code: int) -> str: ...
def error_mnemonic(code: int) -> str: ...
def version() -> str: ...
