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
import concurrent.futures
import functools
import json
import os
from collections.abc import Callable, Iterable, Iterator
from typing import TypeVar

from korvanta import _native as _batch
from korvanta import batch
from korvanta.cli.arguments import add_analyzer_arguments, add_extraction_arguments, extraction_settings
from korvanta.cli.errors import CommandError
from korvanta.cli.inputs import is_regular_file, line_blocks, open_input, read_blocks, well_formed
from korvanta.cli.output import BlockWriter
from korvanta.cli.parser import Commands
from korvanta.cli.progress import Counting, Progress, Silent

T = TypeVar("T")
R = TypeVar("R")

# Bytes read at a time, per job: large enough that a block keeps every thread busy and is
# written in few calls, small enough to keep memory low.
BLOCK_SIZE = 1 << 20
# Whole files analyzed together with --per-file: at least one, up to this many bytes.
FILE_GROUP_SIZE = 64 << 20


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "terms", help="extract index terms from files",
        description="Extract the index terms of every document: each line of each FILE (or of standard "
                    "input, with - or no FILE) is one document, or each whole FILE with --per-file. Prints "
                    "one line per document with its terms separated by spaces (with --per-file: the file, "
                    "a tab, then its terms); with --json, one JSON object per document and line. Bytes "
                    "that are not UTF-8 are read as U+FFFD.")
    parser.add_argument("files", nargs="*", default=["-"], metavar="FILE", help="input files; - for standard input")
    parser.add_argument("--per-file", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--json", action="store_true",
                        help='print JSON lines: {"file", "line", "terms"} per document')
    parser.add_argument("--jobs", type=_job_count, default=1, metavar="N",
                        help="extract on N threads; the output is the same as with one, in input order "
                             "(default: %(default)s)")
    add_extraction_arguments(parser)
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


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


def run(arguments: argparse.Namespace) -> int:
    settings = extraction_settings(arguments)
    settings.build()  # invalid options fail here, before any input is read
    engine = batch.engine(settings, arguments.jobs)
    progress = Progress.for_input(input_size(arguments.files), "terms")
    out = BlockWriter()
    try:
        if arguments.per_file:
            _run_per_file(engine, arguments.files, arguments.json, out, progress)
        else:
            for path in arguments.files:
                _run_lines(engine, path, arguments.json, arguments.jobs, out, progress)
    finally:
        progress.finish()
    return 0


def _run_lines(engine: _batch.Engine, path: str, as_json: bool, jobs: int, out: BlockWriter,
               progress: Progress | Counting | Silent) -> None:
    stream = open_input(path)
    try:
        blocks = _numbered(line_blocks(_counted(read_blocks(path, stream, BLOCK_SIZE * jobs), progress)))
        work = functools.partial(_block_output, engine, path, as_json)
        # Reading a regular file never waits, so the next block is read and the last one written
        # while the threads analyze. A pipe's block is answered before the next one is awaited.
        outputs = _one_ahead(work, blocks) if is_regular_file(stream) else map(work, blocks)
        for output in outputs:
            if isinstance(output, str):
                out.write_text(output)
            else:
                out.write_utf8(output)
    finally:
        if path != "-":  # standard input stays open for whoever runs this
            stream.close()


def _numbered(blocks: Iterable[bytes]) -> Iterator[tuple[int, bytes]]:
    """Each block of whole lines with the number of its first line."""
    line = 1
    for block in blocks:
        yield line, block
        # A line feed that ends the block starts no document.
        line += block.count(b"\n") + (0 if not block or block.endswith(b"\n") else 1)


def _block_output(engine: _batch.Engine, path: str, as_json: bool, numbered: tuple[int, bytes]) -> str | bytes:
    """The output of one block of lines: JSON text, or the terms' lines as UTF-8 bytes."""
    first_line, block = numbered
    block = well_formed(block)
    try:
        if as_json:
            texts = block.decode("utf-8").split("\n")
            if texts[-1] == "":
                texts.pop()
            records = [json.dumps({"file": path, "line": first_line + index, "terms": terms}, ensure_ascii=False)
                       for index, terms in enumerate(engine.terms(texts))]
            return "".join(record + "\n" for record in records)
        return engine.lines(block)
    except _batch.ItemError as failure:
        index, cause = failure.args
        raise CommandError(f"{path}:{first_line + index}: {cause}") from None


def _one_ahead(work: Callable[[T], R], items: Iterable[T]) -> Iterator[R]:
    """work(item) for each item, in order, each started on a helper thread as soon as its item
    is read, so that the caller reads the next item and uses the last result meanwhile (the
    engine releases the interpreter lock while it analyzes). One item is worked on at a time."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as executor:
        pending: concurrent.futures.Future[R] | None = None
        try:
            for item in items:
                started = executor.submit(work, item)
                if pending is not None:
                    yield pending.result()
                pending = started
            if pending is not None:
                yield pending.result()
                pending = None
        finally:
            if pending is not None:
                pending.cancel()


def _run_per_file(engine: _batch.Engine, paths: list[str], as_json: bool, out: BlockWriter,
                  progress: Progress | Counting | Silent) -> None:
    for group in _file_groups(paths, progress):
        try:
            results = engine.terms([text for _, text in group])
        except _batch.ItemError as failure:
            index, cause = failure.args
            raise CommandError(f"{group[index][0]}: {cause}") from None
        if as_json:
            lines = [json.dumps({"file": path, "terms": terms}, ensure_ascii=False)
                     for (path, _), terms in zip(group, results)]
        else:
            lines = [f"{path}\t{' '.join(terms)}" for (path, _), terms in zip(group, results)]
        out.write_text("".join(line + "\n" for line in lines))


def _file_groups(paths: list[str], progress: Progress | Counting | Silent) -> Iterator[list[tuple[str, bytes]]]:
    """The files' texts, read whole, in groups that the threads share out."""
    group: list[tuple[str, bytes]] = []
    size = 0
    for path in paths:
        stream = open_input(path)
        try:
            text = well_formed(b"".join(_counted(read_blocks(path, stream, BLOCK_SIZE), progress)))
        finally:
            if path != "-":
                stream.close()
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
