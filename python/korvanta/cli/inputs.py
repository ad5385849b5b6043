"""Reading the texts that commands work on: an argument, standard input or files.

Every text is read as UTF-8 and a byte sequence that is not UTF-8 becomes U+FFFD (one per
maximal ill-formed subsequence, as Python's "replace" decoding cuts them), wherever the text
comes from: an argument, standard input or a file.
"""

from __future__ import annotations

import os
import re
import select
import stat
import sys
from collections.abc import Iterable, Iterator
from typing import BinaryIO

from korvanta.cli.errors import CommandError


_SURROGATE = re.compile("[\ud800-\udfff]")


def text_argument(text: str) -> str:
    """A command-line argument as text. The interpreter keeps argument bytes that are not
    UTF-8 as lone surrogates, which no service accepts; they become U+FFFD as in files."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        pass
    try:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    except UnicodeEncodeError:  # a surrogate that stands for no byte
        return _SURROGATE.sub("\ufffd", text)


def read_text_argument(text: str) -> str:
    """The text itself, or standard input for "-"."""
    if text != "-":
        return text_argument(text)
    if sys.stdin is None:
        raise CommandError("no standard input to read the text from")
    return sys.stdin.buffer.read().decode("utf-8", "replace")


def read_file_text(path: str) -> str:
    """A file's text (UTF-8, ill-formed bytes replaced), or standard input for "-"."""
    if path == "-":
        if sys.stdin is None:
            raise CommandError("no standard input to read from")
        return sys.stdin.buffer.read().decode("utf-8", "replace")
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror or error}") from None


def open_input(path: str) -> BinaryIO:
    """A file opened for reading bytes, or standard input's bytes for "-"."""
    if path == "-":
        if sys.stdin is None:
            raise CommandError("no standard input to read from")
        return sys.stdin.buffer
    try:
        return open(path, "rb")
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror or error}") from None


def read_blocks(path: str, stream: BinaryIO, size: int) -> Iterator[bytes]:
    """The stream's bytes in blocks of about ``size``. A block is handed over as soon as
    nothing more can be read without waiting, so the data of a slow pipe is seen as it
    comes rather than when the pipe closes."""
    descriptor = _descriptor(stream)
    while True:
        try:
            data = _read_some(stream, size)
            if not data:
                return
            parts = [data]
            total = len(data)
            while total < size and descriptor is not None and _readable_now(descriptor):
                more = _read_some(stream, size - total)
                if not more:
                    break
                parts.append(more)
                total += len(more)
        except OSError as error:
            raise CommandError(f"cannot read {path}: {error.strerror or error}") from None
        yield parts[0] if len(parts) == 1 else b"".join(parts)


def line_blocks(blocks: Iterable[bytes]) -> Iterator[bytes]:
    """The blocks cut after their last line feed: every block but the last ends a line; the
    last holds the final line when the input does not end with a line feed."""
    pending: list[bytes] = []
    for data in blocks:
        cut = data.rfind(b"\n") + 1
        if cut == 0:
            pending.append(data)
            continue
        pending.append(data[:cut])
        yield b"".join(pending)
        pending = [data[cut:]] if cut < len(data) else []
    if pending:
        yield b"".join(pending)


def well_formed(data: bytes) -> bytes:
    """The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD as decoding with
    "replace" does. A line feed is never part of an ill-formed sequence, so replacing line by
    line or block by block gives what replacing the whole input gives."""
    try:
        data.decode("utf-8")
        return data
    except UnicodeDecodeError:
        return data.decode("utf-8", "replace").encode("utf-8")


def is_regular_file(stream: BinaryIO) -> bool:
    """Whether the stream reads a regular file, where a read never waits."""
    descriptor = _descriptor(stream)
    try:
        return descriptor is not None and stat.S_ISREG(os.fstat(descriptor).st_mode)
    except OSError:
        return False


def _descriptor(stream: BinaryIO) -> int | None:
    try:
        return stream.fileno()
    except (AttributeError, OSError, ValueError):
        return None


def _read_some(stream: BinaryIO, size: int) -> bytes:
    # read1 waits only until some bytes are there, where read would wait for all of them.
    read1 = getattr(stream, "read1", None)
    return read1(size) if read1 is not None else stream.read(size)


def _readable_now(descriptor: int) -> bool:
    try:
        return bool(select.select([descriptor], [], [], 0)[0])
    except (OSError, ValueError):
        return False
