"""The ``korvanta`` command-line tool.

Commands: ``analyze`` (tokens of a text), ``terms`` (index terms of documents), ``query``
(analyzed queries, with ``--explain`` the rules that fired), ``rules check`` (rule file
validation with locations and hints) and ``doctor`` (the version and the active fast paths). Every command has ``--help`` and ``--json``. Errors are
one line on standard error, never a traceback; usage errors (a bad option value included) and
load errors exit with status 2.

Ill-formed UTF-8 is never an error: in a text argument, on standard input or in an input file,
each ill-formed byte sequence is read as U+FFFD REPLACEMENT CHARACTER, by every command alike.
Rule files are the exception: they are program text, and one that is not UTF-8 is refused
with the file, line and column of its first bad byte.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence

from _korvanta import query

from korvanta import __version__
from korvanta.cli import analyze, queries, rules_check, terms
from korvanta.cli import doctor, index, rules_diff, rules_eval, rules_export, search, serve
from korvanta.cli.errors import CommandError
from korvanta.cli.parser import CommandParser
from korvanta.cli.rule_sets import LoadFailure


def build_parser() -> argparse.ArgumentParser:
    parser = CommandParser(prog="korvanta", description="English text analysis for search, from the command line. "
                                                                "Bytes that are not UTF-8 in a text, on standard input or in "
                                                                "an input file are read as U+FFFD; a rule file that is not "
                                                                "UTF-8 is refused with FILE:LINE:COLUMN.")
    parser.add_argument("--version", action="version", version=f"korvanta {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True, parser_class=CommandParser)
    analyze.add_command(commands)
    terms.add_command(commands)
    queries.add_command(commands)
    rules_check.add_command(commands)
    index.add_command(commands)
    search.add_command(commands)
    rules_diff.add_command(commands)
    rules_eval.add_command(commands)
    serve.add_command(commands)
    rules_export.add_command(commands)
    doctor.add_command(commands)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    # A path named by bytes that are not UTF-8 is printed with "?" in their place rather than
    # failing the command after its work is done.
    reconfigure = getattr(sys.stdout, "reconfigure", None)
    if reconfigure is not None:
        reconfigure(errors="replace")
    arguments = build_parser().parse_args(argv)
    if arguments.run is not doctor.run and os.environ.get("KORVANTA_REFERENCE", "") not in ("", "0", "1"):
        # A misspelt fast path turns every one off; the results stay right, but say so.
        from korvanta.diagnostics import reference_warning
        warning = reference_warning()
        if warning is not None:
            print(f"korvanta: warning: {warning}", file=sys.stderr)
    try:
        status: int = arguments.run(arguments)
        # Output still buffered would otherwise meet a closed pipe at exit, outside this handler.
        if sys.stdout is not None:
            sys.stdout.flush()
        return status
    except BrokenPipeError:
        # The reader went away (for example `| head`); nothing more to say. What is left in the
        # buffer goes nowhere, so that the flush at exit finds no pipe to fail on.
        if sys.stdout is not None:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except CommandError as error:
        return _fail(str(error), error.status)
    except (query.InvalidRewriteError, query.RewriteFileError) as error:
        return _fail(LoadFailure.of(error).line(), 2, prefixed=False)
    except (ValueError, RuntimeError, OSError) as error:
        return _fail(str(error), 2)
    except KeyboardInterrupt:
        return interrupted()
    except Exception as error:  # a fault of the tool itself: still one line, with its kind
        return _fail(f"internal error: {type(error).__name__}: {error}", 2)


def interrupted() -> int:
    """Says that Ctrl-C stopped the command; returns the status to exit with."""
    return _fail("interrupted", 130)


def _fail(message: str, status: int, prefixed: bool = True) -> int:
    first_line = message.replace("\n", "\\n")
    print(f"korvanta: error: {first_line}" if prefixed else first_line, file=sys.stderr)
    return status
