"""``korvanta analyze``: the tokens of one text, as a table or as JSON."""

from __future__ import annotations

import argparse

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.inputs import read_text_argument
from korvanta.cli.parser import Commands
from korvanta.cli.output import print_json, print_table
from korvanta.plain import TOKEN_FIELDS
from korvanta.offsets import OFFSET_UNITS, offset_converter


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "analyze", help="show the tokens of a text",
        description="Analyze TEXT (or standard input, with - or no TEXT) and show each token: its term, "
                    "start and end offsets, position, position increment and keyword flag.")
    parser.add_argument("text", nargs="?", default="-", metavar="TEXT", help="the text, or - for standard input")
    parser.add_argument("--offsets", choices=OFFSET_UNITS, default="utf16",
                        help="unit of the offsets: UTF-16 code units as the library reports them, "
                             "code points as Python slices strings, or UTF-8 bytes (default: %(default)s)")
    parser.add_argument("--json", action="store_true",
                        help="print the tokens as a JSON list of objects with Token's fields: text, start_offset, "
                             "end_offset, position, position_increment, keyword")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    text = read_text_argument(arguments.text)
    tokens = analyzer_settings(arguments).build().analyze(text)
    convert = offset_converter(text, arguments.offsets)
    rows = [(token.text, convert(token.start_offset), convert(token.end_offset), token.position,
             token.position_increment, token.keyword) for token in tokens]
    if arguments.json:
        # The fields of korvanta.Token, by its names.
        print_json([dict(zip(TOKEN_FIELDS, row)) for row in rows])
    else:
        print_table(("term", "start", "end", "position", "increment", "keyword"),
                    [(term, start, end, position, increment, "yes" if keyword else "")
                     for term, start, end, position, increment, keyword in rows])
    return 0
