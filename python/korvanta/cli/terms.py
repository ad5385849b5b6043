"""``korvanta terms``: the extracted index terms of each document.

Each line of each input is one document (with ``--per-file``, each whole input is). The
terms are those of ``TermExtractor.extract`` for the document, computed by ``korvanta.batch``
on ``--jobs`` native threads. Input is read in blocks and each block's output is written, in
input order, as soon as it is done: memory stays bounded whatever the input's size, and the
lines of a pipe that stays open are answered while it is still open. The output is the same
bytes whatever the number of jobs.
"""

from __future__ import annotations

import argparse
import contextlib
import functools
import os
import sys
from collections.abc import Callable, Iterable, Iterator
from typing import Any, BinaryIO, Union

from korvanta import _native as _batch
from korvanta import batch
from korvanta.cli.arguments import add_analyzer_arguments, add_extraction_arguments, extraction_settings
from korvanta.cli.errors import CommandError
from korvanta.cli.documents import DocumentBatch, json_line_batches, parquet_batches
from korvanta.cli import inputs
from korvanta.cli.inputs import (LongLine, arrow_module, decompressed_blocks, is_regular_file,
                                 line_pieces, open_document_stream, well_formed, well_formed_buffer)
from korvanta.cli.output import BlockWriter, FileWriter
from korvanta.cli.parallel import in_order
from korvanta.cli.parser import Commands
from korvanta.cli.progress import Counting, Progress, Silent
from korvanta.cli.term_outputs import (COUNT_ORDERS, FORMATS, CountsOutput, ParquetOutput, TermsOutput, json_head,
                                       text_head)

# Bytes read at a time, per job: large enough that a block keeps every thread busy and is
# written in few calls, small enough to keep memory low.
BLOCK_SIZE = 1 << 20
# Whole files analyzed together with --per-file: at least one, up to this many bytes.
FILE_GROUP_SIZE = 64 << 20


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "terms", help="extract index terms from files",
        description="Extract the index terms of every document: each line of each FILE (or of standard "
                    "input, with - or no FILE) is one document, or each whole FILE with --per-file, or each "
                    "JSON object (--input jsonl) or Parquet row (--input parquet). Prints one line per "
                    "document with its terms separated by spaces (with --per-file: the file, a tab, then its "
                    "terms); with --json, one JSON object per document and line. Files compressed with "
                    "gzip, bzip2, xz or zstd are read as their contents; bytes that are not UTF-8 are read as "
                    "U+FFFD; input holding a NUL byte is refused as binary.")
    parser.add_argument("files", nargs="*", default=["-"], metavar="FILE", help="input files; - for standard input")
    parser.add_argument("--per-file", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--input", choices=INPUT_FORMATS, default="lines", metavar="FORMAT",
                        help="what a document is: a text line (lines), a JSON object per line (jsonl) or a "
                             "Parquet row (parquet) (default: %(default)s)")
    parser.add_argument("--text-field", "--column", dest="text_field", default="text", metavar="NAME",
                        help="the JSON field or Parquet column that holds the text (default: %(default)s)")
    parser.add_argument("--id-field", "--id-column", dest="id_field", metavar="NAME",
                        help='a JSON field or Parquet column copied to each record as "id"')
    parser.add_argument("--json", action="store_true",
                        help='print JSON lines: {"file", "line", "terms"} per document (the same as --output jsonl)')
    parser.add_argument("--output", choices=FORMATS, metavar="FORMAT",
                        help="text, jsonl or parquet (default: from the -o file's name ending in .jsonl, .ndjson "
                             "or .parquet, else text)")
    parser.add_argument("-o", dest="output_file", metavar="FILE", help="write to FILE instead of standard output")
    parser.add_argument("--counts", action="store_true",
                        help="print each term's document frequency (df) and term frequency (tf) over all the "
                             "documents instead: TSV with a header line, JSON lines (--json) or Parquet")
    parser.add_argument("--sort", choices=COUNT_ORDERS, default="df",
                        help="order of --counts: by df or tf (highest first, ties by the other, then by term) "
                             "or by term (default: %(default)s)")
    parser.add_argument("--jobs", type=_job_count, default=1, metavar="N",
                        help="extract on N threads; the output is the same as with one, in input order "
                             "(default: %(default)s)")
    add_extraction_arguments(parser)
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


INPUT_FORMATS = ("lines", "jsonl", "parquet")


# Each job is a native thread: a mistyped count must not start thousands of them.
MAX_JOBS = 256


def _job_count(text: str) -> int:
    try:
        jobs = int(text)
    except ValueError:
        jobs = 0
    if not 1 <= jobs <= MAX_JOBS:
        raise argparse.ArgumentTypeError(f"must be a whole number from 1 to {MAX_JOBS}, not {text!r}")
    return jobs


def input_size(paths: Iterable[str]) -> int | None:
    """Total bytes of the input files, or None when one is standard input or unreadable."""
    total = 0
    for path in paths:
        if path == "-":
            return None
        try:
            total += os.path.getsize(path)
        except OSError:
            return None
    return total


def output_format(arguments: argparse.Namespace) -> str:
    if arguments.json:
        if arguments.output not in (None, "jsonl"):
            raise CommandError(f"--json and --output {arguments.output} ask for two formats; give one")
        return "jsonl"
    if arguments.output is not None:
        return str(arguments.output)
    name = (arguments.output_file or "").lower()
    if name.endswith(".parquet"):
        return "parquet"
    if name.endswith((".jsonl", ".ndjson")):
        return "jsonl"
    return "text"


def run(arguments: argparse.Namespace) -> int:
    settings = extraction_settings(arguments)
    settings.build()  # invalid options fail here, before any input is read
    if arguments.input == "lines" and arguments.id_field is not None:
        raise CommandError("--id-field needs --input jsonl or parquet; a text line's id is its number")
    if arguments.input != "lines" and arguments.per_file:
        raise CommandError(f"--per-file reads whole files as text; it does not go with --input {arguments.input}")
    format_ = output_format(arguments)
    if format_ == "parquet":
        arrow_module("writing Parquet")
    if arguments.input == "parquet":
        arrow_module("reading Parquet")
    _refuse_input_as_output(arguments.files, arguments.output_file)
    destination = _open_output(arguments.output_file, format_)
    try:
        engine = batch.engine(settings, arguments.jobs)
        progress = Progress.for_input(input_size(arguments.files), "terms")
        raw = destination if destination is not None else sys.stdout.buffer
        text_out = FileWriter(destination) if destination is not None else BlockWriter()
        sink: TermsOutput | ParquetOutput | CountsOutput
        if format_ == "parquet" and raw.isatty():
            raise CommandError("Parquet is not written to a terminal: give -o FILE or a pipe")
        if arguments.counts:
            sink = CountsOutput(None if format_ == "parquet" else text_out, raw if format_ == "parquet" else None,
                                arguments.sort, as_json=format_ == "jsonl")
        elif format_ == "parquet":
            sink = ParquetOutput(raw)
        else:
            sink = TermsOutput(text_out, format_ == "jsonl")
        try:
            if arguments.per_file:
                _run_per_file(engine, arguments.files, sink, progress)
            else:
                for path in arguments.files:
                    if arguments.input == "parquet":
                        _run_parquet(engine, path, arguments, sink, progress)
                    else:
                        _run_lines(engine, path, arguments, sink, progress)
            sink.close()
        finally:
            progress.finish()
    except BaseException:
        if destination is not None:
            destination.close()
            with contextlib.suppress(OSError):
                os.remove(arguments.output_file)  # no half-written file left to be taken for a result
        raise
    if destination is not None:
        try:
            destination.close()
        except OSError as error:
            raise CommandError(f"cannot write {arguments.output_file}: {error.strerror or error}") from None
    return 0


def _refuse_input_as_output(inputs_: list[str], output: str | None) -> None:
    """Opening the output empties it: an input that is the same file would be lost unread."""
    if output is None or output == "-" or not os.path.exists(output):
        return
    for path in inputs_:
        try:
            same = path != "-" and os.path.samefile(path, output)
        except OSError:
            continue
        if same:
            raise CommandError(f"{output} is an input as well as the output; write the output elsewhere")


def _open_output(path: str | None, format_: str) -> BinaryIO | None:
    if path is None or path == "-":
        return None
    try:
        return open(path, "wb")
    except OSError as error:
        raise CommandError(f"cannot write {path}: {error.strerror or error}") from None


Sink = Union[TermsOutput, ParquetOutput, CountsOutput]


def _run_lines(engine: _batch.Engine, path: str, arguments: argparse.Namespace, sink: Sink,
               progress: Progress | Counting | Silent) -> None:
    stream, raw = open_document_stream(path)
    try:
        blocks = decompressed_blocks(path, stream, raw, BLOCK_SIZE * arguments.jobs)
        pieces = line_pieces(_counted(blocks, progress), path=path)
        ahead = is_regular_file(raw)
        if arguments.input == "jsonl":
            batches = json_line_batches(path, _whole_lines(pieces, path), arguments.text_field, arguments.id_field)
            work: Callable[[Any], Any] = functools.partial(_batch_terms, engine)
            for done_batch, terms in in_order(work, batches, ahead):
                sink.write_batch(done_batch, terms)
        elif isinstance(sink, TermsOutput):
            head = json_head(path, numbered=True) if sink.as_json else None
            work = functools.partial(_block_output, engine, path, head)
            for item in in_order(work, _numbered(pieces), ahead, here=_is_long):
                if isinstance(item, bytes):
                    sink.write_utf8(item)
                else:  # a long line: analyzed on this thread, so that Ctrl-C stops it
                    _stream_long_line(engine, path, item, head, sink)
        else:
            to_batch = functools.partial(_block_batch, engine, path)
            for done in in_order(to_batch, _numbered(pieces), ahead, here=_is_long):
                first, long = done
                if isinstance(long, LongLine) and isinstance(first, int):
                    _long_line_to(engine, path, (first, long), sink)
                else:
                    sink.write_batch(*done)
    finally:
        _close(path, stream, raw)


def _close(path: str, stream: BinaryIO, raw: BinaryIO) -> None:
    if stream is not raw and stream is not getattr(raw, "raw", None):
        with contextlib.suppress(Exception):
            stream.close()
    if path != "-":  # standard input stays open for whoever runs this
        raw.close()


def _is_long(item: tuple[int, bytes | LongLine]) -> bool:
    return isinstance(item[1], LongLine)


def _whole_lines(pieces: Iterable[bytes | LongLine], path: str) -> Iterator[bytes]:
    for piece in pieces:
        if isinstance(piece, LongLine):
            yield bytes(piece.text) + b"\n"  # a JSON record is parsed whole in any case
        else:
            yield well_formed(piece)


def _numbered(pieces: Iterable[bytes | LongLine]) -> Iterator[tuple[int, bytes | LongLine]]:
    """Each block of whole lines, or long line, with the number of its first line."""
    line = 1
    for piece in pieces:
        yield line, piece
        if isinstance(piece, LongLine):
            line += 1
        else:
            # A line feed that ends the block starts no document.
            line += piece.count(b"\n") + (0 if not piece or piece.endswith(b"\n") else 1)


def _block_output(engine: _batch.Engine, path: str, head: bytes | None,
                  numbered: tuple[int, bytes | LongLine]) -> bytes | tuple[int, LongLine]:
    """The output of one block of lines as UTF-8 bytes: the terms' lines, or JSON lines."""
    first_line, block = numbered
    if isinstance(block, LongLine):
        return first_line, block
    block = well_formed(block)
    try:
        if head is not None:
            return engine.formatted_lines(block, True, head, first_line)
        return engine.lines(block)
    except _batch.ItemError as failure:
        index, cause = failure.args
        raise CommandError(f"{path}:{first_line + index}: {cause}") from None


def _block_batch(engine: _batch.Engine, path: str,
                 numbered: tuple[int, bytes | LongLine]) -> tuple[DocumentBatch, Any] | tuple[int, LongLine]:
    first_line, block = numbered
    if isinstance(block, LongLine):
        return first_line, block
    texts = well_formed(block).decode("utf-8").split("\n")
    if texts[-1] == "":
        texts.pop()
    documents = DocumentBatch(path, "line", first_line, texts)
    return _batch_terms(engine, documents)


def _batch_terms(engine: _batch.Engine, documents: DocumentBatch) -> tuple[DocumentBatch, Any]:
    """The batch with its documents' terms: a list (None for a null text) or an Arrow array."""
    try:
        if isinstance(documents.texts, list):
            present = [text for text in documents.texts if text is not None]
            found = iter(engine.terms(present))
            return documents, [None if text is None else next(found) for text in documents.texts]
        schema, array = documents.texts.__arrow_c_array__()
        return documents, batch._arrow_array(*engine.arrow(schema, array))
    except _batch.ItemError as failure:
        index, cause = failure.args
        if isinstance(documents.texts, list):
            index = [i for i, text in enumerate(documents.texts) if text is not None][index]
        raise CommandError(f"{documents.file}:{documents.key} {documents.first + index}: {cause}") from None


def _stream_long_line(engine: _batch.Engine, path: str, numbered: tuple[int, LongLine], head: bytes | None,
                      sink: TermsOutput) -> None:
    first_line, long = numbered
    text = long.text
    long.text = bytearray()  # the engine's view below is the last reference: freed when done
    try:
        engine.stream_document(text, sink.write_utf8, head is not None, head or b"",
                               first_line if head is not None else None)
    except (ValueError, RuntimeError, MemoryError) as error:
        raise CommandError(f"{path}:{first_line}: {error}") from None


def _long_line_to(engine: _batch.Engine, path: str, numbered: tuple[int, LongLine], sink: Sink) -> None:
    first_line, long = numbered
    text = long.text
    long.text = bytearray()
    if isinstance(sink, CountsOutput):
        pieces: list[bytes] = []
        try:
            engine.stream_document(text, pieces.append, False, b"", None)
        except (ValueError, RuntimeError, MemoryError) as error:
            raise CommandError(f"{path}:{first_line}: {error}") from None
        sink.add_document_pieces(pieces)
        return
    # Parquet holds a document's terms in one cell: they are collected whole.
    documents = DocumentBatch(path, "line", first_line, [bytes(text).decode("utf-8")])
    del text
    sink.write_batch(*_batch_terms(engine, documents))


def _run_parquet(engine: _batch.Engine, path: str, arguments: argparse.Namespace, sink: Sink,
                 progress: Progress | Counting | Silent) -> None:
    batches = parquet_batches(path, arguments.text_field, arguments.id_field)
    work = functools.partial(_batch_terms, engine)
    size = _file_size(path)
    rows = None
    done = 0
    for documents, terms in in_order(work, batches, ahead=True):
        sink.write_batch(documents, terms)
        if rows is None:
            import pyarrow.parquet

            rows = max(1, pyarrow.parquet.ParquetFile(path).metadata.num_rows)
        # Progress in bytes of the file, by the share of its rows done.
        reached = size * (documents.first + len(documents)) // rows
        progress.advance(reached - done)
        done = reached


def _file_size(path: str) -> int:
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _run_per_file(engine: _batch.Engine, paths: list[str], sink: Sink, progress: Progress | Counting | Silent) -> None:
    for group in _file_groups(paths, progress):
        if len(group) == 1 and len(group[0][1]) >= inputs.LONG_LINE and not isinstance(sink, ParquetOutput):
            path, text = group.pop()
            pieces: list[bytes] = []
            try:
                if isinstance(sink, TermsOutput):
                    head = json_head(path, numbered=False) if sink.as_json else text_head(path)
                    engine.stream_document(text, sink.write_utf8, sink.as_json, head, None)
                else:
                    engine.stream_document(text, pieces.append, False, b"", None)
            except (ValueError, RuntimeError, MemoryError) as error:
                raise CommandError(f"{path}: {error}") from None
            if isinstance(sink, CountsOutput):
                sink.add_document_pieces(pieces)
            continue
        try:
            results = engine.terms([bytes(text) for _, text in group])
        except _batch.ItemError as failure:
            index, cause = failure.args
            raise CommandError(f"{group[index][0]}: {cause}") from None
        sink.write_files([path for path, _ in group], results)


def _file_groups(paths: list[str], progress: Progress | Counting | Silent) -> Iterator[list[tuple[str, bytearray]]]:
    """The files' texts, read whole into one buffer each, in groups that the threads share out;
    a file of inputs.LONG_LINE bytes or more comes alone."""
    group: list[tuple[str, bytearray]] = []
    size = 0
    for path in paths:
        stream, raw = open_document_stream(path)
        try:
            text = bytearray()
            for block in _counted(decompressed_blocks(path, stream, raw, BLOCK_SIZE), progress):
                if len(text) + len(block) > inputs.MAX_DOCUMENT:
                    raise inputs.too_long(path, "(the whole file, with --per-file)")
                text += block
            text = well_formed_buffer(text)
        finally:
            _close(path, stream, raw)
        if len(text) >= inputs.LONG_LINE:
            if group:
                yield group
                group, size = [], 0
            yield [(path, text)]
            continue
        group.append((path, text))
        size += len(text)
        if size >= FILE_GROUP_SIZE:
            yield group
            group, size = [], 0
    if group:
        yield group


def _counted(blocks: Iterable[bytes], progress: Progress | Counting | Silent) -> Iterator[bytes]:
    for block in blocks:
        progress.advance(len(block))
        yield block
