"""``korvanta index``: documents from files into a full-text index analyzed by korvanta: one
per line (or per file) of text files, or one per record of JSON Lines and CSV/TSV files, which
carry their own ids.

Documents are committed in batches, each with a record of how far its file got, keyed by what
identifies the file (its resolved path, size and modification time), so that a run that was
interrupted can be run again with the same files, named any way: it adds what was not
committed and nothing twice. A file changed since it was indexed is reported and left as it
is, or with --update its documents are replaced. The analyzer options are recorded in the
index and ``korvanta search`` uses them.

Exit status: 0 when every file is in the index, 1 when a changed file was left as it was,
2 on an error, 130 when interrupted.
"""

from __future__ import annotations

import argparse
import os
import sys

from korvanta import search as seam
from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.errors import CommandError
from korvanta.cli.output import print_json
from korvanta.cli.parser import Commands
from korvanta.cli.progress import Progress
from korvanta.search.documents import FORMATS, Source, check_readable


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "index", help="index documents into a full-text index",
        description="Add the documents of each FILE to the index DB (an SQLite database file, or a PostgreSQL "
                    "database named by a postgresql:// address, made on the first run with the analyzer options "
                    "given): one document per non-blank line of a text file or, with --per-file, one per file; "
                    "one per record of a JSON Lines (.jsonl) or CSV/TSV (.csv, .tsv) file, with its text and id "
                    "in the fields named by --text-field and --id-field. Batches are committed "
                    "as they are written: run the same command again after an interruption to add "
                    "the rest without duplicates, whatever path names each file. A file changed since it was "
                    "indexed is left as it was (exit status 1) unless --update replaces its documents. Fails when "
                    "DB was made with other options (--rebuild starts it afresh), and when another process is "
                    "indexing into DB (--wait waits for it). An analyzer option FTS5 refuses is explained by the "
                    "SQL function korvanta_tokenizer_error(arguments).")
    parser.add_argument("database", metavar="DB", help="the index: an SQLite database file, or a postgresql:// address")
    parser.add_argument("files", nargs="+", metavar="FILE", help="input files (UTF-8; other bytes become U+FFFD)")
    parser.add_argument("--per-file", action="store_true", help="one document per text file instead of per line")
    parser.add_argument("--format", choices=[f for f in FORMATS if f != "file"],
                        help="how to read every FILE (default: by its name: .jsonl/.ndjson, .csv, .tsv/.tab are "
                             "records, anything else lines of text)")
    parser.add_argument("--text-field", metavar="NAME", help="the field (or column) holding a record's text")
    parser.add_argument("--id-field", metavar="NAME",
                        help="the field (or column) holding a record's id, unique in the index")
    parser.add_argument("--update", action="store_true",
                        help="re-index files changed since they were indexed, replacing their documents")
    parser.add_argument("--rebuild", action="store_true", help="drop the index in DB first and index afresh")
    parser.add_argument("--wait", action="store_true",
                        help="wait for another process indexing into DB to end instead of failing at once")
    parser.add_argument("--busy-timeout", type=float, default=None, metavar="SECONDS",
                        help="how long to wait for a lock another connection holds on DB (default: 30)")
    parser.add_argument("--batch-size", type=int, default=seam.DEFAULT_BATCH_SIZE, metavar="N",
                        help="documents per transaction (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the summary as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    if arguments.batch_size < 1:
        raise CommandError("--batch-size must be at least 1")
    sources = [Source.of(path, per_file=arguments.per_file, format=arguments.format,
                         text_field=arguments.text_field, id_field=arguments.id_field) for path in arguments.files]
    for source in sources:
        check_readable(source.path)
    total = sum(os.path.getsize(source.path) for source in sources)
    report = seam.IndexReport()
    progress = Progress.for_input(total, "indexing")
    with seam.open_index(arguments.database, settings=analyzer_settings(arguments), per_file=arguments.per_file,
                         create=True, rebuild=arguments.rebuild, wait=arguments.wait,
                         busy_timeout=arguments.busy_timeout) as index:
        try:
            index.add(sources, update=arguments.update, batch_size=arguments.batch_size,
                      progress=progress.advance, report=report)
        except KeyboardInterrupt:
            raise CommandError(f"interrupted: {report.documents} documents of this run are committed to "
                               f"{arguments.database}; run the same command again to resume", 130) from None
        finally:
            progress.finish()
        count = index.count()
    for path in report.changed_files:
        print(f"korvanta: warning: {path} changed since it was indexed; its documents are as they were "
              "(--update replaces them)", file=sys.stderr)
    if arguments.json:
        print_json({"database": arguments.database, "files": report.files, "added": report.documents,
                    "skipped_files": report.skipped_files, "changed_files": report.changed_files,
                    "updated_files": report.updated_files, "documents": count})
    else:
        print(f"added {report.documents} documents from {report.files} files to {arguments.database} "
              f"({count} documents in all)")
    return 1 if report.changed_files else 0
