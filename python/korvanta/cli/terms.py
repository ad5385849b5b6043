"""``korvanta terms``: the extracted index terms of each document.

Each line of each input is one document (with ``--per-file``, each whole input is). The work
per document is ``korvanta.plain.extract(settings, text)``: a plain function of picklable
settings and a text, so ``--jobs N`` spreads the documents over N processes with
``korvanta.parallel`` and prints exactly what one process prints, in input order.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Iterable, Iterator
from dataclasses import dataclass

from korvanta import plain
from korvanta.parallel import map_documents
from korvanta.cli.arguments import add_analyzer_arguments, add_extraction_arguments, extraction_settings
from korvanta.cli.inputs import read_file_text
from korvanta.cli.parser import Commands
from korvanta.cli.progress import Progress
from korvanta.settings import TermExtractionSettings


@dataclass(frozen=True)
class Document:
    source: str  # the file, or "-" for standard input
    line: int | None  # 1-based; None for a whole file
    text: str


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "terms", help="extract index terms from files",
        description="Extract the index terms of every document: each line of each FILE (or of standard "
                    "input, with - or no FILE) is one document, or each whole FILE with --per-file. Prints "
                    "one line per document with its terms separated by spaces (with --per-file: the file, "
                    "a tab, then its terms); with --json, one JSON object per document and line.")
    parser.add_argument("files", nargs="*", default=["-"], metavar="FILE", help="input files; - for standard input")
    parser.add_argument("--per-file", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--json", action="store_true",
                        help='print JSON lines: {"file", "line", "terms"} per document')
    parser.add_argument("--jobs", type=_job_count, default=1, metavar="N",
                        help="extract in N worker processes; the output is the same as with one, in input order "
                             "(default: %(default)s, in this process)")
    add_extraction_arguments(parser)
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def read_documents(paths: Iterable[str], per_file: bool) -> Iterator[Document]:
    for path in paths:
        text = read_file_text(path)
        if per_file:
            yield Document(path, None, text)
            continue
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()  # the line feed that ends the last line starts no document
        for number, line in enumerate(lines, start=1):
            yield Document(path, number, line)


# Each job is a process: a mistyped count must not start thousands of them.
MAX_JOBS = 256


def _job_count(text: str) -> int:
    try:
        jobs = int(text)
    except ValueError:
        jobs = 0
    if not 1 <= jobs <= MAX_JOBS:
        raise argparse.ArgumentTypeError(f"must be a whole number from 1 to {MAX_JOBS}, not {text!r}")
    return jobs


def extract_documents(settings: TermExtractionSettings, texts: Iterable[str], jobs: int = 1) -> Iterator[list[str]]:
    """Each text's terms, in order, computed in this process or in ``jobs`` workers."""
    return map_documents(plain.extract, settings, texts, jobs=jobs)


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
    documents = list(read_documents(arguments.files, arguments.per_file))
    progress = Progress.for_input(input_size(arguments.files), "terms")
    results = extract_documents(settings, (document.text for document in documents), arguments.jobs)
    for document, terms in zip(documents, results):
        if arguments.json:
            record = {"file": document.source, "line": document.line, "terms": terms}
            if arguments.per_file:
                del record["line"]
            print(json.dumps(record, ensure_ascii=False))
        elif arguments.per_file:
            print(f"{document.source}\t{' '.join(terms)}")
        else:
            print(" ".join(terms))
        progress.advance(len(document.text.encode("utf-8")) + (0 if arguments.per_file else 1))
    progress.finish()
    sys.stdout.flush()
    return 0
