"""The documents of ``korvanta terms`` read from JSON Lines and Parquet inputs, in batches.

A batch carries, besides the texts, what the output needs to tie each result back to its
document: the file, the document's line (JSON Lines, counted from 1) or row (Parquet, counted
from 0) and, when asked for, the value of an id field or column. JSON Lines are parsed a
block at a time; a Parquet file is read a record batch at a time through pyarrow, and its
text column goes to the batch engine as Arrow data, without a Python object per text.
"""

from __future__ import annotations

import importlib
import json
from collections.abc import Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

from korvanta.cli.errors import CommandError
from korvanta.cli.inputs import arrow_module

# Rows of a Parquet file read at a time.
PARQUET_BATCH_ROWS = 16384


@dataclass
class DocumentBatch:
    """Consecutive documents of one file. ``texts`` is a list of str (None for a JSON null) or
    an Arrow string array; ``ids`` is a list, an Arrow array, or None without an id field."""

    file: str
    key: str  # "line" or "row": what numbers count
    first: int  # the number of the batch's first document
    texts: Any
    ids: Any = None

    def __len__(self) -> int:
        return len(self.texts)


def json_line_batches(path: str, blocks: Iterable[bytes], text_field: str,
                      id_field: str | None) -> Iterator[DocumentBatch]:
    """Blocks of whole lines (as line_blocks cuts them), each an object per line. A blank line
    is no document but is counted, so that every number is the document's line in the file."""
    line = 1
    for block in blocks:
        texts: list[str | None] = []
        ids: list[Any] = []
        numbers: list[int] = []
        for raw in block.split(b"\n"):
            number = line
            line += 1
            if not raw.strip():
                continue
            try:
                record = json.loads(raw)
            except json.JSONDecodeError as error:
                raise CommandError(f"{path}:{number}:{error.colno}: not JSON: {error.msg}") from None
            except ValueError as error:  # bytes that are not UTF-8
                raise CommandError(f"{path}:{number}: not JSON: {error}") from None
            if not isinstance(record, dict):
                raise CommandError(f"{path}:{number}: not a JSON object")
            text = record.get(text_field, _MISSING)
            if text is _MISSING:
                raise CommandError(f"{path}:{number}: no field {text_field!r} (choose one with --text-field)")
            if text is not None and not isinstance(text, str):
                raise CommandError(f"{path}:{number}: field {text_field!r} is not a string "
                                   f"but {type(text).__name__}")
            texts.append(text)
            numbers.append(number)
            if id_field is not None:
                if id_field not in record:
                    raise CommandError(f"{path}:{number}: no field {id_field!r} for --id-field")
                ids.append(record[id_field])
        if block.endswith(b"\n"):
            line -= 1  # the final line feed ends the last line; it starts none
        # Blank lines leave gaps: one batch per run of consecutive documents.
        yield from _runs(path, numbers, texts, ids if id_field is not None else None)


_MISSING = object()


def _runs(path: str, numbers: list[int], texts: list[str | None], ids: list[Any] | None) -> Iterator[DocumentBatch]:
    start = 0
    for index in range(1, len(numbers) + 1):
        if index == len(numbers) or numbers[index] != numbers[index - 1] + 1:
            yield DocumentBatch(path, "line", numbers[start], texts[start:index],
                                None if ids is None else ids[start:index])
            start = index


def parquet_batches(path: str, text_column: str, id_column: str | None) -> Iterator[DocumentBatch]:
    """The file's rows, a record batch at a time: the text column as an Arrow string array."""
    pyarrow = arrow_module("reading Parquet")
    parquet = importlib.import_module("pyarrow.parquet")

    if path == "-":
        raise CommandError("Parquet is not read from standard input (its index is at the end): give a file")
    try:
        file = parquet.ParquetFile(path)
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror or error}") from None
    except pyarrow.ArrowException as error:
        raise CommandError(f"{path}: not a Parquet file: {error}") from None
    names = file.schema_arrow.names
    for column, option in ((text_column, "--column"), (id_column, "--id-column")):
        if column is not None and column not in names:
            raise CommandError(f"{path}: no column {column!r} (choose one with {option}; it has "
                               f"{', '.join(map(repr, names))})")
    text_type = file.schema_arrow.field(text_column).type
    if not (pyarrow.types.is_string(text_type) or pyarrow.types.is_large_string(text_type)
            or pyarrow.types.is_dictionary(text_type) or _is_string_view(pyarrow, text_type)):
        raise CommandError(f"{path}: column {text_column!r} holds {text_type}, not text")
    columns = [text_column] + ([id_column] if id_column is not None and id_column != text_column else [])
    row = 0
    try:
        for record_batch in file.iter_batches(batch_size=PARQUET_BATCH_ROWS, columns=columns):
            texts = record_batch.column(text_column)
            if not (pyarrow.types.is_string(texts.type) or pyarrow.types.is_large_string(texts.type)):
                texts = texts.cast(pyarrow.large_string())
            ids = record_batch.column(id_column) if id_column is not None else None
            yield DocumentBatch(path, "row", row, texts, ids)
            row += record_batch.num_rows
    except pyarrow.ArrowException as error:
        raise CommandError(f"cannot read {path}: {error}") from None


def _is_string_view(pyarrow: Any, data_type: Any) -> bool:
    check = getattr(pyarrow.types, "is_string_view", None)
    return bool(check is not None and check(data_type))


def numbers_of(batch: DocumentBatch) -> Sequence[int]:
    return range(batch.first, batch.first + len(batch))
