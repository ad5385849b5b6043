"""The options users set by name, as the library's option tables describe them.

``ANALYZER_OPTIONS`` lists the fields of ``EnglishAnalyzerOptions`` and ``EXTRACTION_OPTIONS``
those of ``TermExtractionOptions``, each with its type, default and one line of help. The
settings records, the command-line flags and the benchmarks take their options from here, so
an option added to the library's table appears in all of them.

Every option also has a text form, the one the SQLite tokenizer arguments use: booleans as
1/0 (true/false, on/off, yes/no), word sets as comma-separated words, counts as whole
numbers, choices by name. The library's option table is the one parser and printer of these
forms: ``parse`` and ``analyzer_option_texts`` ask it.
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Literal, Union, cast, get_args

from _korvanta import EnglishAnalyzerOptions

from korvanta import _native as _options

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
    # The library's reading of the option's text form.
    read: Callable[[str, str], object] | None = field(default=None, repr=False, compare=False)

    @property
    def flag(self) -> str:
        """The command-line flag: ``--stop-words`` for ``stop_words``."""
        return "--" + self.name.replace("_", "-")

    def parse(self, text: str) -> OptionValue:
        """The value of the option's text form; raises ``ValueError`` saying why the library
        refuses it (``option stemming takes 1 or 0, not 'maybe'``)."""
        if self.read is None:
            raise ValueError(f"option {self.name} has no reader")
        value = self.read(self.name, text)
        if isinstance(value, (set, frozenset, list)):
            return frozenset(value)
        return cast(OptionValue, value)


def _specs(rows: list[tuple[str, str, str, str, list[str]]],
           read: Callable[[str, str], object]) -> tuple[OptionSpec, ...]:
    specs = []
    for name, kind, default_text, help_text, choices in rows:
        spec = OptionSpec(name, _option_type(kind), "", help_text, tuple(choices), read)
        specs.append(OptionSpec(name, spec.type, spec.parse(default_text), help_text, tuple(choices), read))
    return tuple(specs)


def _option_type(kind: str) -> OptionType:
    for known in get_args(OptionType):
        if kind == known:
            return cast(OptionType, known)
    raise ValueError(f"unknown option type in the library's table: {kind!r}")


ANALYZER_OPTIONS: tuple[OptionSpec, ...] = _specs(_options.english_analyzer_option_table(),
                                                  _options.parse_english_analyzer_option)
EXTRACTION_OPTIONS: tuple[OptionSpec, ...] = _specs(_options.term_extraction_option_table(),
                                                    _options.parse_term_extraction_option)


def analyzer_option_texts(options: EnglishAnalyzerOptions) -> list[tuple[str, str]]:
    """Every analyzer option of ``options`` in its text form, in the table's order, as the
    library writes it; ``ValueError`` when one has none (a word that holds a comma)."""
    return _options.english_analyzer_option_texts(options)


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
