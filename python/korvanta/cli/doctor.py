"""``korvanta doctor``: what this installation runs: its version and which of the library's
fast paths are active, with the reason for each one that is not. Exit status 0, or 1 when
``KORVANTA_REFERENCE`` names something that is no fast path.
"""

from __future__ import annotations

import argparse
import dataclasses
import sys

from korvanta import __version__
from korvanta.cli.output import print_json, print_table
from korvanta.cli.parser import Commands
from korvanta.diagnostics import fast_paths, reference_warning


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "doctor", help="show the version and which fast paths are active",
        description="Show korvanta's version and each of the library's fast paths: active, or off and why "
                    "(KORVANTA_REFERENCE=1 turns all off, KORVANTA_REFERENCE=NAME,NAME the named ones). Every "
                    "fast path gives the plain path's results. Exit status 1 when KORVANTA_REFERENCE names "
                    "something that is no fast path.")
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    paths = fast_paths()
    warning = reference_warning()
    if arguments.json:
        print_json({"version": __version__, "fast_paths": [dataclasses.asdict(path) for path in paths]})
    else:
        print(f"korvanta {__version__}")
        print_table(["fast path", "state", "what it does"],
                    [[path.name, "active" if path.active else f"off: {path.reason}", path.description]
                     for path in paths])
    if warning is not None:
        print(f"korvanta: warning: {warning}", file=sys.stderr)
        return 1
    return 0
