"""Command-line flags for the option records, turned into picklable settings.

Every field of ``EnglishAnalyzerOptions`` and ``TermExtractionOptions`` has a flag, with the
record's own default: booleans as ``--NAME/--no-NAME``, word sets as comma-separated lists.
"""

from __future__ import annotations

import argparse
import dataclasses

from _korvanta import EnglishAnalyzerOptions, TermCharacterPolicy, TermExtractionOptions

from korvanta.settings import AnalyzerSettings, TermExtractionSettings

_ANALYZER_SWITCHES = (
    ("unicode_normalization", "NFKC-normalize each token"),
    ("lowercase", "lowercase each token"),
    ("english_possessive", "remove a possessive 's"),
    ("stop_filter", "remove stop words (their positions stay as gaps)"),
    ("stemming", "Porter-stem tokens that are not keywords"),
    ("ascii_folding", "fold accented letters and the like to ASCII"),
    ("use_default_stop_words", "use the built-in English stop words instead of --stop-words"),
)


def _words(text: str) -> frozenset[str]:
    return frozenset(word.strip() for word in text.split(",") if word.strip())


def add_analyzer_arguments(parser: argparse.ArgumentParser) -> None:
    defaults = EnglishAnalyzerOptions()
    group = parser.add_argument_group("analyzer options")
    for name, help_text in _ANALYZER_SWITCHES:
        default = getattr(defaults, name)
        group.add_argument(f"--{name.replace('_', '-')}", dest=name, action=argparse.BooleanOptionalAction,
                           default=default, help=f"{help_text} (default: {'on' if default else 'off'})")
    group.add_argument("--stop-words", type=_words, default=frozenset(), metavar="WORD,...",
                       help="your own stop words; used with --no-use-default-stop-words")
    group.add_argument("--stem-exclusion-set", type=_words, default=frozenset(), metavar="WORD,...",
                       help="words that are kept as keywords and not stemmed")


def analyzer_settings(arguments: argparse.Namespace) -> AnalyzerSettings:
    fields = {field.name for field in dataclasses.fields(AnalyzerSettings)}
    return AnalyzerSettings(**{name: value for name, value in vars(arguments).items() if name in fields})


def add_extraction_arguments(parser: argparse.ArgumentParser) -> None:
    defaults = TermExtractionOptions()
    group = parser.add_argument_group("term extraction options")
    group.add_argument("--min-term-length", type=int, default=defaults.min_term_length, metavar="N",
                       help="shortest term kept, in code points (default: %(default)s)")
    group.add_argument("--keep-numeric-terms", action=argparse.BooleanOptionalAction,
                       default=defaults.keep_numeric_terms, help="keep terms made of digits (default: on)")
    group.add_argument("--character-policy", choices=list(TermCharacterPolicy.__members__),
                       default=defaults.character_policy.name,
                       help="which characters a kept term may hold (default: %(default)s)")


def extraction_settings(arguments: argparse.Namespace) -> TermExtractionSettings:
    return TermExtractionSettings(analyzer=analyzer_settings(arguments),
                                  min_term_length=arguments.min_term_length,
                                  keep_numeric_terms=arguments.keep_numeric_terms,
                                  character_policy=arguments.character_policy)
