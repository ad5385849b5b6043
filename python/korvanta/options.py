"""The options users set by name, as the library's option tables describe them.

``ANALYZER_OPTIONS`` lists the fields of ``EnglishAnalyzerOptions`` and ``EXTRACTION_OPTIONS``
those of ``TermExtractionOptions``, each with its type, default and one line of help. The
settings records, the command-line flags and the benchmarks take their options from here, so
an option added to the library's table appears in all of them.

Every option also has a text form, the one the SQLite tokenizer arguments use: booleans as
1/0 (true/false, on/off, yes/no), word sets as comma-separated words, counts as whole
numbers, choices by name. ``parse`` reads it with the library's own rules.
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Literal, Union, cast, get_args

from korvanta import _options

OptionValue = Union[bool, int, str, frozenset[str]]
OptionType = Literal["boolean", "word_set", "count", "choice"]


@dataclass(frozen=True)
class OptionSpec:
    """One field of an options record: its name, type, default, help and (for a choice) the
    names it takes."""

    name: str
    type: OptionType
    default: OptionValue
    help: str
    choices: tuple[str, ...] = ()
    # The library's own check of a value's text form.
    check: Callable[[str, str], None] | None = field(default=None, repr=False, compare=False)

    @property
    def flag(self) -> str:
        """The command-line flag: ``--stop-words`` for ``stop_words``."""
        return "--" + self.name.replace("_", "-")

    def parse(self, text: str) -> OptionValue:
        """The value of the option's text form; raises ``ValueError`` saying why the library
        refuses it (``option stemming takes 1 or 0, not 'maybe'``)."""
        if self.check is not None:
            self.check(self.name, text)
        if self.type == "boolean":
            return text in ("1", "true", "on", "yes")
        if self.type == "word_set":
            return frozenset(word.strip(" ") for word in text.split(",") if word.strip(" "))
        if self.type == "count":
            return int(text)
        return text


def _specs(rows: list[tuple[str, str, str, str, list[str]]],
           check: Callable[[str, str], None]) -> tuple[OptionSpec, ...]:
    specs = []
    for name, kind, default_text, help_text, choices in rows:
        spec = OptionSpec(name, _option_type(kind), "", help_text, tuple(choices), check)
        specs.append(OptionSpec(name, spec.type, spec.parse(default_text), help_text, tuple(choices), check))
    return tuple(specs)


def _option_type(kind: str) -> OptionType:
    for known in get_args(OptionType):
        if kind == known:
            return cast(OptionType, known)
    raise ValueError(f"unknown option type in the library's table: {kind!r}")


ANALYZER_OPTIONS: tuple[OptionSpec, ...] = _specs(_options.english_analyzer_option_table(),
                                                  _options.check_english_analyzer_option)
EXTRACTION_OPTIONS: tuple[OptionSpec, ...] = _specs(_options.term_extraction_option_table(),
                                                    _options.check_term_extraction_option)


def analyzer_option(name: str) -> OptionSpec:
    """The analyzer option named ``name``; ``KeyError`` if there is none."""
    return _by_name(ANALYZER_OPTIONS, name)


def extraction_option(name: str) -> OptionSpec:
    """The term extraction option named ``name``; ``KeyError`` if there is none."""
    return _by_name(EXTRACTION_OPTIONS, name)


def _by_name(specs: tuple[OptionSpec, ...], name: str) -> OptionSpec:
    for spec in specs:
        if spec.name == name:
            return spec
    raise KeyError(name)
