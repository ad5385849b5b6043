"""The documents of a source file, as every search backend reads them.

A source is a file of one of these kinds:
- ``lines``: one document per non-blank line, its id ``FILE:LINE``;
- ``file``: the whole file as one document (line 1);
- ``jsonl``: one JSON object per non-blank line, with a text field and an id field;
- ``csv`` and ``tsv``: a header row naming the columns, then one document per record.

Every document carries the line it starts on, which only grows through a file, so that
"documents after line N" is how far an interrupted run got. Bytes that are not UTF-8 become
U+FFFD, as everywhere in korvanta.
"""

from __future__ import annotations

import csv
import io
import json
import os
import stat
from collections.abc import Iterator
from dataclasses import dataclass
from typing import NamedTuple

FORMATS = ("lines", "file", "jsonl", "csv", "tsv")
# The kinds told by a file's name when no format is given.
_BY_SUFFIX = {".jsonl": "jsonl", ".ndjson": "jsonl", ".csv": "csv", ".tsv": "tsv", ".tab": "tsv"}
RECORD_FORMATS = ("jsonl", "csv", "tsv")

# A document of a CSV file may be a whole book; the csv module's default bound (128 KiB per
# field) would refuse it.
csv.field_size_limit(2**31 - 1)


def _source_error(message: str) -> Exception:
    from korvanta.search import SourceError

    return SourceError(message)


@dataclass(frozen=True)
class Source:
    """A file to index: ``path`` as the user named it, its ``format``, and for records the
    fields holding the text and the id."""

    path: str
    format: str = "lines"
    text_field: str | None = None
    id_field: str | None = None

    @classmethod
    def of(cls, path: str, *, per_file: bool = False, format: str | None = None, text_field: str | None = None,
           id_field: str | None = None) -> Source:
        """The source for ``path``: records when its name ends in .jsonl/.ndjson, .csv or
        .tsv/.tab (or ``format`` says so), otherwise lines of text (or, ``per_file``, the whole
        file)."""
        kind = format or _BY_SUFFIX.get(os.path.splitext(path)[1].lower(), "lines")
        if kind not in FORMATS:
            raise ValueError(f"unknown source format: {kind!r}")
        if kind in RECORD_FORMATS:
            if per_file:
                raise _source_error(f"{path}: --per-file applies to text files, not to {kind} records")
            if not text_field or not id_field:
                raise _source_error(f"{path}: {kind} records need --text-field NAME and --id-field NAME")
            return cls(path, kind, text_field, id_field)
        return cls(path, "file" if per_file else kind)

    @property
    def has_ids(self) -> bool:
        return self.format in RECORD_FORMATS


class Document(NamedTuple):
    """``line``: where the document starts (1 for a whole file); ``text`` None for a blank line,
    which counts as read but is no document; ``id`` None where the id is FILE:LINE; ``size``
    the bytes (or characters, for records) read, for progress. A tuple, as one is made per line
    of every file indexed."""

    line: int
    text: str | None
    id: str | None
    size: int


def check_readable(path: str) -> None:
    """Refuses, with one line naming it, a path that is not a file that can be read."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        raise _source_error(f"cannot read {path}: no such file") from None
    except OSError as error:
        raise _source_error(f"cannot read {path}: {error.strerror or error}") from None
    if stat.S_ISDIR(mode):
        raise _source_error(f"cannot read {path}: is a directory")
    if not os.access(path, os.R_OK):
        raise _source_error(f"cannot read {path}: permission denied")


def documents(source: Source, after: int = 0) -> Iterator[Document]:
    """The source's documents that start after line ``after``."""
    try:
        if source.format in ("lines", "file"):
            yield from _text_documents(source, after)
        elif source.format == "jsonl":
            yield from _json_documents(source, after)
        else:
            yield from _csv_documents(source, after)
    except OSError as error:
        raise _source_error(f"cannot read {source.path}: {error.strerror or error}") from None


def _text_documents(source: Source, after: int) -> Iterator[Document]:
    with open(source.path, "rb") as stream:
        if source.format == "file":
            if after == 0:
                data = stream.read()
                yield Document(1, data.decode("utf-8", "replace"), None, len(data))
            return
        for number, raw in enumerate(stream, start=1):
            if number <= after:
                continue
            text = raw.rstrip(b"\r\n").decode("utf-8", "replace")
            yield Document(number, text if text.strip() else None, None, len(raw))


def _record_id(source: Source, line: int, value: object) -> str:
    # An id is text or a whole number; 7 and "7" are the same id, as in a judgement file.
    if isinstance(value, str) and value:
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    raise _source_error(f"{source.path}:{line}: field \"{source.id_field}\" is not a non-empty string or an integer")


def _json_documents(source: Source, after: int) -> Iterator[Document]:
    assert source.text_field and source.id_field
    with open(source.path, "rb") as stream:
        for number, raw in enumerate(stream, start=1):
            if number <= after or not raw.strip():
                continue
            try:
                record = json.loads(raw.decode("utf-8", "replace"))
            except json.JSONDecodeError as error:
                raise _source_error(f"{source.path}:{number}: not JSON: {error.msg}") from None
            if not isinstance(record, dict):
                raise _source_error(f"{source.path}:{number}: not a JSON object")
            for name in (source.id_field, source.text_field):
                if name not in record:
                    raise _source_error(f"{source.path}:{number}: no field \"{name}\"")
            text = record[source.text_field]
            if not isinstance(text, str):
                raise _source_error(f"{source.path}:{number}: field \"{source.text_field}\" is not a string")
            yield Document(number, text, _record_id(source, number, record[source.id_field]), len(raw))


def _csv_documents(source: Source, after: int) -> Iterator[Document]:
    assert source.text_field and source.id_field
    with open(source.path, "rb") as binary:
        stream = io.TextIOWrapper(binary, encoding="utf-8", errors="replace", newline="")
        reader = csv.reader(stream, delimiter="\t" if source.format == "tsv" else ",")
        try:
            header = next(reader, None)
            if header is None:
                raise _source_error(f"{source.path}:1: no header row")
            columns = {}
            for name in (source.id_field, source.text_field):
                if name not in header:
                    raise _source_error(f"{source.path}:1: no column \"{name}\" (columns: {', '.join(header)})")
                columns[name] = header.index(name)
            start = reader.line_num + 1
            for row in reader:
                number, start = start, reader.line_num + 1
                if number <= after or not any(row):
                    continue
                values = {}
                for name, column in columns.items():
                    if column >= len(row):
                        raise _source_error(f"{source.path}:{number}: no value for \"{name}\"")
                    values[name] = row[column]
                yield Document(number, values[source.text_field],
                               _record_id(source, number, values[source.id_field]), sum(map(len, row)) + len(row))
        except csv.Error as error:
            raise _source_error(f"{source.path}:{reader.line_num}: {error}") from None
