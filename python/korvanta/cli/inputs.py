"""Reading the texts that commands work on: an argument, standard input or files.

Every text is read as UTF-8 and a byte sequence that is not UTF-8 becomes U+FFFD (one per
maximal ill-formed subsequence, as Python's "replace" decoding cuts them), wherever the text
comes from: an argument, standard input or a file.
"""

from __future__ import annotations

import bz2
import codecs
import gzip
import io
import lzma
import os
import re
import select
import stat
import sys
from collections.abc import Iterable, Iterator
from typing import Any, BinaryIO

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


# ---- Compressed and binary input -------------------------------------------------------------

# The first bytes of each compressed format read, and its name in messages.
_COMPRESSED = [(b"\x1f\x8b", "gzip"), (b"BZh", "bzip2"), (b"\xfd7zXZ\x00", "xz"), (b"\x28\xb5\x2f\xfd", "zstd")]
# The first bytes of files that are not text and that the command cannot read, and what to say.
_NOT_TEXT = [(b"PAR1", "a Parquet file (read it with --input parquet)"),
             (b"PK\x03\x04", "a zip archive (unpack it first)"),
             (b"\x7fELF", "a program")]


def arrow_module(what: str) -> Any:  # pyarrow ships no types
    """pyarrow, or one line saying what to install."""
    try:
        import pyarrow
    except ImportError:
        raise CommandError(f"{what} needs pyarrow, which is not installed: pip install pyarrow") from None
    return pyarrow


def open_document_stream(path: str) -> tuple[BinaryIO, BinaryIO]:
    """The input's bytes, decompressed when they start as gzip, bzip2, xz or zstd data do
    (whatever the file is called), and the raw stream to close afterwards (standard input is
    never closed). Input that starts as a known binary format is refused with one line."""
    raw = open_input(path)
    buffered: Any = raw if hasattr(raw, "peek") else io.BufferedReader(raw)
    try:
        start = buffered.peek(8)[:8]
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror or error}") from None
    for magic, name in _COMPRESSED:
        if start.startswith(magic):
            return _decompressing(path, buffered, name), raw
    for magic, what in _NOT_TEXT:
        if start.startswith(magic):
            _close_unless_stdin(path, raw)
            raise CommandError(f"{path}: not text but {what}")
    return buffered, raw


def _decompressing(path: str, stream: BinaryIO, name: str) -> BinaryIO:
    if name == "gzip":
        return gzip.GzipFile(fileobj=stream, mode="rb")  # type: ignore[return-value]
    if name == "bzip2":
        return bz2.BZ2File(stream, "rb")  # type: ignore[return-value]
    if name == "xz":
        return lzma.LZMAFile(stream, "rb")  # type: ignore[return-value]
    pyarrow = arrow_module(f"{path}: reading zstd")
    return pyarrow.CompressedInputStream(pyarrow.PythonFile(stream, mode="r"), "zstd")  # type: ignore[no-any-return]


def _close_unless_stdin(path: str, stream: BinaryIO) -> None:
    if path != "-":  # standard input stays open for whoever runs this
        stream.close()


def decompressed_blocks(path: str, stream: BinaryIO, raw: BinaryIO, size: int) -> Iterator[bytes]:
    """read_blocks over a stream that open_document_stream gave; errors of decompression (a
    damaged or truncated file) are one line, and text that holds a NUL byte, which text never
    does, is refused as binary rather than analyzed."""
    blocks = read_blocks(path, stream, size) if stream is raw or stream is getattr(raw, "raw", None) \
        else _plain_reads(path, stream, size)
    offset = 0
    for block in blocks:
        nul = block.find(b"\0")
        if nul >= 0:
            raise CommandError(f"{path}: not text: a NUL byte at offset {offset + nul}")
        offset += len(block)
        yield block


def _plain_reads(path: str, stream: BinaryIO, size: int) -> Iterator[bytes]:
    # A decompressing stream: no descriptor to ask whether more is there without waiting.
    while True:
        try:
            data = stream.read(size)
        except (OSError, EOFError, ValueError, lzma.LZMAError) as error:
            raise CommandError(f"cannot read {path}: {_reason(error)}") from None
        except Exception as error:  # noqa: BLE001 - pyarrow's errors for damaged zstd data
            if type(error).__module__.startswith("pyarrow"):
                raise CommandError(f"cannot read {path}: {error}") from None
            raise
        if not data:
            return
        yield bytes(data)


def _reason(error: BaseException) -> str:
    if isinstance(error, EOFError):
        return "the compressed data ends too early"
    return str(getattr(error, "strerror", None) or error)


# ---- Lines of any length ---------------------------------------------------------------------

# A line at least this long is read into one buffer of its own and analyzed as it is written
# out (see LongLine), rather than joined into a block.
LONG_LINE = 32 << 20


# The analyzer takes texts shorter than 2^31 - 11 bytes (what one ICU string holds): a longer
# document is refused when it reaches this size, before more of it is read.
MAX_DOCUMENT = 0x7FFFFFF4


def too_long(path: str, where: str) -> CommandError:
    return CommandError(f"{path}: the document {where} reaches {MAX_DOCUMENT + 1} bytes, more than one document "
                        f"may hold (split it, or read it as lines)")


class LongLine:
    """One line too long for a block: its bytes (without the line feed), well-formed UTF-8,
    in one buffer, read without a second copy."""

    __slots__ = ("text",)

    def __init__(self, text: bytearray) -> None:
        self.text = text


def line_pieces(blocks: Iterable[bytes], long_line: int | None = None, path: str = "-") -> Iterator[bytes | LongLine]:
    """As line_blocks, except that a line of long_line (LONG_LINE) bytes or more comes alone as
    a LongLine (made well-formed), collected into one growing buffer instead of a list of blocks
    to join, which would hold it twice. Blocks (bytes) are not yet made well-formed. A line
    longer than MAX_DOCUMENT is refused as soon as that much of it is read."""
    long_line = LONG_LINE if long_line is None else long_line
    read = 0  # bytes of the input before the current block
    pending: list[bytes] = []  # the start of a line that no block has ended yet
    pending_size = 0
    long: bytearray | None = None  # the start of a long line
    for data in blocks:
        view = memoryview(data)
        start = 0
        read += len(data)
        if long is not None:
            end = data.find(b"\n")
            if len(long) + (len(data) if end < 0 else end) > MAX_DOCUMENT:
                raise too_long(path, f"that starts at byte {read - len(data) - len(long)}")
        if long is not None or pending:
            end = data.find(b"\n")
            if long is not None and end < 0:
                long += data
                continue
            if long is None and end >= 0 and pending_size + end >= long_line:
                long = bytearray().join(pending)
                pending, pending_size = [], 0
            if long is not None:
                long += view[:end]
                yield LongLine(well_formed_buffer(long))
                long, start = None, end + 1
        cut = data.rfind(b"\n", start)
        if cut < 0:
            if pending_size + len(data) - start >= long_line:
                long = bytearray().join(pending)
                long += view[start:]
                pending, pending_size = [], 0
            elif start < len(data):
                pending.append(data[start:])
                pending_size += len(data) - start
            continue
        pending.append(data[start:cut + 1])
        yield b"".join(pending)
        pending = [data[cut + 1:]] if cut + 1 < len(data) else []
        pending_size = len(data) - cut - 1
    if long is not None:
        yield LongLine(well_formed_buffer(long))
    elif pending_size >= long_line:
        yield LongLine(well_formed_buffer(bytearray().join(pending)))
    elif pending:
        yield b"".join(pending)


# Bytes checked or replaced at a time in a long buffer.
_PIECE = 1 << 20


def well_formed_buffer(data: bytearray) -> bytearray:
    """The buffer as well-formed UTF-8, as well_formed makes it, looked at a piece at a time
    so that no second copy of a well-formed buffer is made; an ill-formed one is rebuilt."""
    view = memoryview(data)
    try:
        checker = codecs.getincrementaldecoder("utf-8")("strict")
        for start in range(0, len(data), _PIECE):
            checker.decode(view[start:start + _PIECE], final=start + _PIECE >= len(data))
        checker.decode(b"", final=True)
        return data
    except UnicodeDecodeError:
        pass
    replacer = codecs.getincrementaldecoder("utf-8")("replace")
    out = bytearray()
    for start in range(0, len(data), _PIECE):
        out += replacer.decode(view[start:start + _PIECE]).encode("utf-8")
    out += replacer.decode(b"", final=True).encode("utf-8")
    view.release()
    return out
