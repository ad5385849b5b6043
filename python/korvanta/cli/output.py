"""Shared output helpers: JSON, aligned tables, and paths shown relative to the working
directory when they lie under it."""

from __future__ import annotations

import contextlib
import json
import os
import sys
from collections.abc import Iterator, Sequence
from typing import Any, TextIO


def print_json(value: Any, stream: TextIO | None = None) -> None:
    print(json.dumps(value, ensure_ascii=False, indent=2), file=stream or sys.stdout)


def print_table(header: Sequence[str], rows: Sequence[Sequence[object]], stream: TextIO | None = None) -> None:
    """Columns padded to their widest cell; numbers aligned right, text left."""
    cells = [[str(cell) for cell in row] for row in rows]
    widths = [max([len(name)] + [len(row[i]) for row in cells]) for i, name in enumerate(header)]
    numeric = [all(isinstance(row[i], int) and not isinstance(row[i], bool) for row in rows) and bool(rows)
               for i in range(len(header))]

    def line(values: Sequence[str]) -> str:
        padded = [value.rjust(width) if right else value.ljust(width)
                  for value, width, right in zip(values, widths, numeric)]
        return "  ".join(padded).rstrip()

    out = stream or sys.stdout
    print(line(header), file=out)
    for row in cells:
        print(line(row), file=out)


# Files that stand for something else (a copy of standard input), and what to call them.
_SHOWN_AS: dict[str, str] = {}


@contextlib.contextmanager
def shown_as(path: str, name: str) -> Iterator[None]:
    """Within the block, ``path`` (in any spelling) is shown as ``name``."""
    key = os.path.normpath(os.path.abspath(path))
    _SHOWN_AS[key] = name
    try:
        yield
    finally:
        del _SHOWN_AS[key]


def shown_path(path: str | None) -> str | None:
    """``path`` as it is printed in JSON: as given, or the name of what it stands for."""
    if path is None or not _SHOWN_AS:
        return path
    return _SHOWN_AS.get(os.path.normpath(os.path.abspath(path)), path)


def display_path(path: str) -> str:
    """``path`` relative to the working directory when it lies below it, else unchanged (also
    for the working directory itself, which "." would not name)."""
    shown = shown_path(path)
    if shown != path:
        return str(shown)
    try:
        relative = os.path.relpath(path)
    except ValueError:
        return path
    return path if relative.startswith(os.pardir) or relative == os.curdir else relative
