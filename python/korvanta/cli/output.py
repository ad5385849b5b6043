"""Shared output helpers: JSON, aligned tables, and paths shown relative to the working
directory when they lie under it."""

from __future__ import annotations

import codecs
import contextlib
import json
import os
import sys
from collections.abc import Iterator, Sequence
from typing import Any, BinaryIO, TextIO


def print_json(value: Any, stream: TextIO | None = None) -> None:
    (stream or sys.stdout).write(json.dumps(value, ensure_ascii=False, indent=2) + "\n")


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

    # One write for the whole table, however the stream is buffered.
    (stream or sys.stdout).write("".join(line(values) + "\n" for values in [list(header), *cells]))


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


class BlockWriter:
    """Standard output written in large blocks, one write per block, whatever buffering the
    interpreter was started with (PYTHONUNBUFFERED makes every print its own write). Bytes
    handed over are UTF-8; they are written in standard output's own encoding."""

    def __init__(self, stream: TextIO | None = None) -> None:
        self._text = stream or sys.stdout
        self._binary: BinaryIO | None = getattr(self._text, "buffer", None)
        encoding = getattr(self._text, "encoding", None) or "utf-8"
        self._utf8 = codecs.lookup(encoding).name == "utf-8"
        self._encoding = encoding
        self._errors = getattr(self._text, "errors", None) or "strict"

    def write_utf8(self, data: bytes) -> None:
        if not data:
            return
        if self._binary is None or not self._utf8:
            self.write_text(data.decode("utf-8"))
            return
        self._text.flush()  # anything printed before goes first
        self._binary.write(data)
        self._binary.flush()

    def write_text(self, text: str) -> None:
        if not text:
            return
        if self._binary is None:
            self._text.write(text)
            self._text.flush()
            return
        self._text.flush()
        self._binary.write(text.encode(self._encoding, self._errors))
        self._binary.flush()


class FileWriter:
    """A file written as BlockWriter writes standard output: UTF-8 bytes as they are, text as
    UTF-8 (a path's undecodable bytes as "?", as on standard output)."""

    def __init__(self, stream: BinaryIO) -> None:
        self._stream = stream

    def write_utf8(self, data: bytes) -> None:
        self._stream.write(data)

    def write_text(self, text: str) -> None:
        self._stream.write(text.encode("utf-8", "replace"))
