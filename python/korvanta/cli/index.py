"""``korvanta index``: documents from files into an SQLite full-text index analyzed by
korvanta, one per line (or per file) with its file and line.

Documents are committed in batches, each with a record of how far its file got, so that a run
that was interrupted can be run again with the same files: it adds what was not committed and
nothing twice. The analyzer options are recorded in the database and ``korvanta search`` uses
them.
"""

from __future__ import annotations

import argparse
import os

from korvanta import sqlite
from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.errors import CommandError
from korvanta.cli.output import print_json
from korvanta.cli.parser import Commands
from korvanta.cli.progress import Progress


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "index", help="index documents into an SQLite full-text index",
        description="Add the documents of each FILE to the FTS5 index in the SQLite database DB (made on the "
                    "first run, with the analyzer options given), one document per non-blank line or, with "
                    "--per-file, one per file. Batches are committed as they are written: run the same "
                    "command again after an interruption to add the rest without duplicates. Fails when DB "
                    "was made with other options (--rebuild starts it afresh). An analyzer option FTS5 "
                    "refuses is explained by the SQL function korvanta_tokenizer_error(arguments).")
    parser.add_argument("database", metavar="DB", help="the SQLite database file")
    parser.add_argument("files", nargs="+", metavar="FILE", help="text files (UTF-8; other bytes become U+FFFD)")
    parser.add_argument("--per-file", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--rebuild", action="store_true", help="drop the index in DB first and index afresh")
    parser.add_argument("--batch-size", type=int, default=sqlite.DEFAULT_BATCH_SIZE, metavar="N",
                        help="documents per transaction (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the summary as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    if arguments.batch_size < 1:
        raise CommandError("--batch-size must be at least 1")
    for path in arguments.files:
        if not os.path.isfile(path):
            raise CommandError(f"cannot read {path}: no such file")
    total = sum(os.path.getsize(path) for path in arguments.files)
    progress = Progress.for_input(total, "indexing")
    with sqlite.connect(arguments.database) as db:
        if arguments.rebuild:
            sqlite.drop_index(db)
        try:
            report = sqlite.index(db, arguments.files, analyzer_settings(arguments), per_file=arguments.per_file,
                                  batch_size=arguments.batch_size, progress=progress.advance)
        finally:
            progress.finish()
        count = db.execute(f"SELECT count(*) FROM {sqlite.DOCUMENTS}")[0][0]
    if arguments.json:
        print_json({"database": arguments.database, "files": report.files, "added": report.documents,
                    "skipped_files": report.skipped_files, "documents": count})
    else:
        print(f"added {report.documents} documents from {report.files} files to {arguments.database} "
              f"({count} documents in all)")
    return 0
