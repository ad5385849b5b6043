"""The ``korvanta`` command-line tool.

Commands: ``analyze`` (tokens of a text), ``terms`` (index terms of documents), ``query``
(analyzed queries, with ``--explain`` the rules that fired) and ``rules check`` (rule file
validation with locations and hints). Every command has ``--help`` and ``--json``. Errors are
one line on standard error, never a traceback; usage and load errors exit with status 2.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence

from _korvanta import query

from korvanta import __version__
from korvanta.cli import analyze, queries, rules_check, terms
from korvanta.cli import index, rules_diff, search
from korvanta.cli.errors import CommandError
from korvanta.cli.parser import CommandParser
from korvanta.cli.rule_sets import LoadFailure


def build_parser() -> argparse.ArgumentParser:
    parser = CommandParser(prog="korvanta", description="English text analysis for search, from the command line.")
    parser.add_argument("--version", action="version", version=f"korvanta {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True, parser_class=CommandParser)
    analyze.add_command(commands)
    terms.add_command(commands)
    queries.add_command(commands)
    rules_check.add_command(commands)
    index.add_command(commands)
    search.add_command(commands)
    rules_diff.add_command(commands)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    arguments = build_parser().parse_args(argv)
    try:
        status: int = arguments.run(arguments)
        return status
    except CommandError as error:
        return _fail(str(error), error.status)
    except (query.InvalidRewriteError, query.RewriteFileError) as error:
        failure = LoadFailure.of(error)
        return _fail(f"{failure.location()}: error: {failure.message}", 2, prefixed=False)
    except (ValueError, RuntimeError, OSError) as error:
        return _fail(str(error), 2)
    except KeyboardInterrupt:
        return _fail("interrupted", 130)
    except BrokenPipeError:
        # The reader went away (for example `| head`); nothing more to say.
        sys.stderr.close()
        return 0
    except Exception as error:  # a fault of the tool itself: still one line, with its kind
        return _fail(f"internal error: {type(error).__name__}: {error}", 2)


def _fail(message: str, status: int, prefixed: bool = True) -> int:
    first_line = message.replace("\n", "\\n")
    print(f"korvanta: error: {first_line}" if prefixed else first_line, file=sys.stderr)
    return status
