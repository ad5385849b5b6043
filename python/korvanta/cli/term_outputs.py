"""Where ``korvanta terms`` puts its results: text lines, JSON Lines, Parquet, or term counts.

Each document gives one record: its file, its line (text lines and JSON Lines, from 1) or row
(Parquet, from 0), its id when one was asked for, and its terms. Text shows the terms
separated by spaces (``--per-file``: the file, a tab, the terms); JSON Lines are the objects
``json.dumps(..., ensure_ascii=False)`` writes; Parquet has a column per field with the terms
as ``list<string>``. The engine writes text and JSON lines of text-line input natively (the
same bytes); the other ways through Python or Arrow.

Counts are each term's document frequency (documents that hold it) and term frequency (its
occurrences in all), as TSV with a header line, JSON lines or Parquet; they take memory in proportion to
the number of distinct terms.
"""

from __future__ import annotations

import array
import json
from collections import Counter
from collections.abc import Iterable
from typing import Any, BinaryIO

from korvanta.cli.documents import DocumentBatch, numbers_of
from korvanta.cli.errors import CommandError
from korvanta.cli.inputs import arrow_module
from korvanta.cli.output import BlockWriter, FileWriter

FORMATS = ("text", "jsonl", "parquet")
COUNT_ORDERS = ("df", "tf", "term")


def json_head(path: str, numbered: bool) -> bytes:
    """The start of a document's JSON object up to its number, or up to "terms" unnumbered."""
    head = '{"file": ' + json.dumps(path, ensure_ascii=False) + (', "line": ' if numbered else ", ")
    return head.encode("utf-8", "replace")


def text_head(path: str) -> bytes:
    return (path + "\t").encode("utf-8", "replace")


class TermsOutput:
    """Records written as text or JSON lines to standard output or a file."""

    def __init__(self, out: BlockWriter | FileWriter, as_json: bool) -> None:
        self.out = out
        self.as_json = as_json

    # Text lines of text-line input are written by the engine, which needs only these bytes.
    native = True

    def write_utf8(self, data: bytes) -> None:
        self.out.write_utf8(data)

    def write_batch(self, batch: DocumentBatch, terms: Any) -> None:
        lists = _lists(terms)
        if self.as_json:
            ids = _values(batch.ids)
            records = ({"file": batch.file, batch.key: number, **({"id": ids[i]} if ids is not None else {}),
                        "terms": lists[i]} for i, number in enumerate(numbers_of(batch)))
            self.out.write_text("".join(json.dumps(record, ensure_ascii=False, default=str) + "\n"
                                        for record in records))
        else:
            self.out.write_text("".join(" ".join(each or ()) + "\n" for each in lists))

    def write_files(self, paths: list[str], lists: list[list[str]]) -> None:
        if self.as_json:
            self.out.write_text("".join(json.dumps({"file": path, "terms": terms}, ensure_ascii=False) + "\n"
                                        for path, terms in zip(paths, lists)))
        else:
            self.out.write_text("".join(f"{path}\t{' '.join(terms)}\n" for path, terms in zip(paths, lists)))

    def close(self) -> None:
        pass


class ParquetOutput:
    """Records as rows of a Parquet file, written a batch at a time."""

    native = False

    def __init__(self, stream: BinaryIO) -> None:
        self._pyarrow = arrow_module("writing Parquet")
        import pyarrow.parquet

        self._parquet = pyarrow.parquet
        self._stream = stream
        self._writer: Any = None

    def write_batch(self, batch: DocumentBatch, terms: Any) -> None:
        pa = self._pyarrow
        count = len(batch)
        names = ["file", batch.key]
        # Built from buffers: pyarrow's conversions from Python values import pandas, if it is
        # installed, to check for its types, which costs a second.
        columns = [self._repeated(batch.file, count), self._numbers(batch.first, count)]
        if batch.ids is not None:
            names.append("id")
            columns.append(self._ids(batch))
        names.append("terms")
        columns.append(terms if isinstance(terms, (pa.Array, pa.ChunkedArray)) else pa.array(terms, pa.list_(pa.string())))
        self._write(pa.Table.from_arrays(columns, names=names))

    def write_files(self, paths: list[str], lists: list[list[str]]) -> None:
        pa = self._pyarrow
        self._write(pa.Table.from_arrays([pa.array(paths, pa.string()), pa.array(lists, pa.list_(pa.string()))],
                                         names=["file", "terms"]))

    def _repeated(self, text: str, count: int) -> Any:
        """The text count times, as a dictionary array of one value (a batch can hold a
        million lines: one copy of the path each would not be small)."""
        pa = self._pyarrow
        data = text.encode("utf-8", "replace")
        value = pa.Array.from_buffers(pa.string(), 1, [None, pa.py_buffer(array.array("i", [0, len(data)])),
                                                        pa.py_buffer(data)])
        indices = pa.Array.from_buffers(pa.int32(), count, [None, pa.py_buffer(bytes(4 * count))])
        return pa.DictionaryArray.from_arrays(indices, value)

    def _numbers(self, first: int, count: int) -> Any:
        pa = self._pyarrow
        return pa.Array.from_buffers(pa.int64(), count, [None, pa.py_buffer(array.array("q", range(first, first + count)))])

    def _ids(self, batch: DocumentBatch) -> Any:
        pa = self._pyarrow
        wanted = self._writer.schema.field("id").type if self._writer is not None else None
        try:
            ids = batch.ids if isinstance(batch.ids, (pa.Array, pa.ChunkedArray)) else pa.array(batch.ids, wanted)
            return ids if wanted is None or ids.type == wanted else ids.cast(wanted)
        except (pa.ArrowInvalid, pa.ArrowTypeError, pa.ArrowNotImplementedError) as error:
            raise CommandError(f"{batch.file}: the ids of {batch.key} {batch.first} on do not fit one Parquet "
                               f"column with those before: {error}") from None

    def _write(self, table: Any) -> None:
        if self._writer is None:
            # Statistics of the terms lists (their least and greatest term) would cost more than
            # a third of the writing and serve no filter; the other columns keep theirs.
            statistics = [name for name in table.column_names if name != "terms"]
            self._writer = self._parquet.ParquetWriter(self._stream, table.schema, write_statistics=statistics)
        elif table.schema != self._writer.schema:
            table = table.cast(self._writer.schema)
        self._writer.write_table(table)

    def close(self) -> None:
        if self._writer is not None:
            self._writer.close()


class CountsOutput:
    """Document and term frequencies of every term, written when the input is done."""

    native = False

    def __init__(self, out: BlockWriter | FileWriter | None, stream: BinaryIO | None, order: str,
                 as_json: bool = False) -> None:
        self._out = out
        self._as_json = as_json  # JSON lines {"term", "df", "tf"} instead of TSV
        self._stream = stream  # Parquet, when set
        self._order = order
        self.documents = Counter[str]()
        self.occurrences = Counter[str]()

    def add(self, lists: Iterable[list[str] | None]) -> None:
        for terms in lists:
            if terms:
                self.documents.update(set(terms))
                self.occurrences.update(terms)

    def add_document_pieces(self, pieces: Iterable[bytes]) -> None:
        """One document's terms as UTF-8 pieces separated by spaces, each ending after a term."""
        seen: set[str] = set()
        for piece in pieces:
            terms = piece.decode("utf-8").split()
            seen.update(terms)
            self.occurrences.update(terms)
        self.documents.update(seen)

    def write_batch(self, batch: DocumentBatch, terms: Any) -> None:
        self.add(_lists(terms))

    def write_files(self, paths: list[str], lists: list[list[str]]) -> None:
        self.add(lists)

    def rows(self) -> list[tuple[str, int, int]]:
        rows = [(term, count, self.occurrences[term]) for term, count in self.documents.items()]
        if self._order == "term":
            rows.sort()
        else:
            by_df = self._order == "df"
            rows.sort(key=lambda row: (-row[1], -row[2], row[0]) if by_df else (-row[2], -row[1], row[0]))
        return rows

    def close(self) -> None:
        rows = self.rows()
        if self._stream is not None:
            pa = arrow_module("writing Parquet")
            import pyarrow.parquet

            terms, df, tf = zip(*rows) if rows else ((), (), ())
            table = pa.table({"term": pa.array(terms, pa.string()), "df": pa.array(df, pa.int64()),
                              "tf": pa.array(tf, pa.int64())})
            pyarrow.parquet.write_table(table, self._stream)
            return
        assert self._out is not None
        if self._as_json:
            for start in range(0, len(rows), 65536):
                self._out.write_text("".join(json.dumps({"term": term, "df": df, "tf": tf}, ensure_ascii=False) + "\n"
                                             for term, df, tf in rows[start:start + 65536]))
            return
        self._out.write_text("term\tdf\ttf\n")
        for start in range(0, len(rows), 65536):
            self._out.write_text("".join(f"{term}\t{df}\t{tf}\n" for term, df, tf in rows[start:start + 65536]))


def _lists(terms: Any) -> list[list[str] | None]:
    return terms if isinstance(terms, list) else terms.to_pylist()


def _values(ids: Any) -> list[Any] | None:
    if ids is None or isinstance(ids, list):
        return ids
    return list(ids.to_pylist())
