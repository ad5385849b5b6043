"""Command-line flags for the option records, turned into picklable settings.

Every option of the library's option tables (``korvanta.options``) has a flag with the
option's own default and help: booleans as ``--NAME/--no-NAME``, word sets as comma-separated
lists, counts as whole numbers, choices by name. A value the library refuses is a usage error.
"""

from __future__ import annotations

import argparse
from collections.abc import Callable, Sequence
from typing import Any

from korvanta.cli.inputs import text_argument
from korvanta.options import ANALYZER_OPTIONS, EXTRACTION_OPTIONS, OptionSpec, OptionValue
from korvanta.settings import AnalyzerSettings, TermExtractionSettings


class _Switch(argparse.BooleanOptionalAction):
    """``--NAME/--no-NAME`` whose help shows the default once, as on or off (Python 3.10's
    action would add its own "(default: True)" after ours)."""

    def __init__(self, option_strings: Sequence[str], dest: str, default: Any = None, help: str | None = None,
                 **kwargs: Any) -> None:
        super().__init__(option_strings, dest, default=default, **kwargs)
        self.help = f"{help} (default: {'on' if default else 'off'})"


def hit_count(text: str) -> int:
    """``--limit N``: a whole number of hits, zero or more."""
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"takes a whole number, not {text!r}") from None
    if count < 0:
        raise argparse.ArgumentTypeError(f"must not be negative, not {text!r}")
    return count


def _parser_of(spec: OptionSpec) -> Callable[[str], OptionValue]:
    def parse(text: str) -> OptionValue:
        try:
            return spec.parse(text_argument(text))
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
    parse.__name__ = spec.name  # argparse names the type in some of its messages
    return parse


def _add_options(group: argparse._ArgumentGroup, specs: Sequence[OptionSpec]) -> None:
    for spec in specs:
        if spec.type == "boolean":
            group.add_argument(spec.flag, dest=spec.name, action=_Switch, default=spec.default, help=spec.help)
        elif spec.type == "word_set":
            group.add_argument(spec.flag, dest=spec.name, type=_parser_of(spec), default=spec.default,
                               metavar="WORD,...", help=spec.help)
        elif spec.type == "count":
            group.add_argument(spec.flag, dest=spec.name, type=_parser_of(spec), default=spec.default,
                               metavar="N", help=f"{spec.help} (default: %(default)s)")
        else:
            group.add_argument(spec.flag, dest=spec.name, choices=spec.choices, default=spec.default,
                               help=f"{spec.help} (default: %(default)s)")


def add_analyzer_arguments(parser: argparse.ArgumentParser) -> None:
    _add_options(parser.add_argument_group("analyzer options"), ANALYZER_OPTIONS)


def analyzer_settings(arguments: argparse.Namespace) -> AnalyzerSettings:
    return AnalyzerSettings(**{spec.name: getattr(arguments, spec.name) for spec in ANALYZER_OPTIONS})


def add_extraction_arguments(parser: argparse.ArgumentParser) -> None:
    _add_options(parser.add_argument_group("term extraction options"), EXTRACTION_OPTIONS)


def extraction_settings(arguments: argparse.Namespace) -> TermExtractionSettings:
    return TermExtractionSettings(analyzer=analyzer_settings(arguments),
                                  **{spec.name: getattr(arguments, spec.name) for spec in EXTRACTION_OPTIONS})
