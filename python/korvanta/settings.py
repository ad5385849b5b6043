"""Settings that travel: plain, picklable descriptions of the analysis services.

The extension's option records and services do not pickle, so a job that sends work to other
processes (multiprocessing, Spark executors) sends one of these frozen dataclasses instead and
calls ``build()`` where the work runs. ``build()`` makes the service once per process for
equal settings and returns that same object afterwards; the services are immutable, so
sharing one is safe.

Rules for query analysis are given either as rule text or as the path of a rule file, which
is read (with its includes) by the process that builds the analyzer, on its first ``build()``.
"""

from __future__ import annotations

import functools
from dataclasses import dataclass, field
from typing import cast

from _korvanta import EnglishAnalyzer, EnglishAnalyzerOptions, TermCharacterPolicy, TermExtractionOptions, TermExtractor
from _korvanta import query as _query

from korvanta.options import ANALYZER_OPTIONS, EXTRACTION_OPTIONS

# The enumeration behind each choice option, by the option's name.
_CHOICES = {"character_policy": TermCharacterPolicy.__members__}


@dataclass(frozen=True)
class AnalyzerSettings:
    """The fields of ``EnglishAnalyzerOptions``, with its defaults; sets are frozen.

    The fields are those of ``korvanta.options.ANALYZER_OPTIONS``, in its order and with its
    defaults (the tests hold the two together)."""

    unicode_normalization: bool = True
    lowercase: bool = True
    english_possessive: bool = True
    stop_filter: bool = True
    stemming: bool = True
    ascii_folding: bool = False
    use_default_stop_words: bool = True
    stop_words: frozenset[str] = frozenset()
    stem_exclusion_set: frozenset[str] = frozenset()

    def __post_init__(self) -> None:
        # Accept any iterable of words, but keep the settings hashable and order-free.
        object.__setattr__(self, "stop_words", frozenset(self.stop_words))
        object.__setattr__(self, "stem_exclusion_set", frozenset(self.stem_exclusion_set))

    def options(self) -> EnglishAnalyzerOptions:
        options = EnglishAnalyzerOptions()
        for spec in ANALYZER_OPTIONS:
            value = getattr(self, spec.name)
            setattr(options, spec.name, set(value) if spec.type == "word_set" else value)
        return options

    def build(self) -> EnglishAnalyzer:
        return cast(EnglishAnalyzer, _build(self))


@dataclass(frozen=True)
class TermExtractionSettings:
    """The fields of ``TermExtractionOptions`` and the settings of the analyzer they filter.

    ``character_policy`` is the name of a ``TermCharacterPolicy`` member."""

    analyzer: AnalyzerSettings = field(default_factory=AnalyzerSettings)
    min_term_length: int = 1
    keep_numeric_terms: bool = True
    character_policy: str = "ANY"

    def __post_init__(self) -> None:
        if isinstance(self.character_policy, TermCharacterPolicy):
            object.__setattr__(self, "character_policy", self.character_policy.name)
        if self.character_policy not in TermCharacterPolicy.__members__:
            raise ValueError(f"unknown term character policy: {self.character_policy!r}")

    def options(self) -> TermExtractionOptions:
        options = TermExtractionOptions()
        for spec in EXTRACTION_OPTIONS:
            value = getattr(self, spec.name)
            setattr(options, spec.name, _CHOICES[spec.name][value] if spec.type == "choice" else value)
        return options

    def build(self) -> TermExtractor:
        return cast(TermExtractor, _build(self))


@dataclass(frozen=True)
class QueryAnalysisSettings:
    """The fields of ``QueryAnalysisOptions``, the rules given as ``rules`` (rule text without
    include statements) or ``rule_file`` (a path, read where the analyzer is built), and the
    settings of the analyzer that analyzes clauses and rules."""

    analyzer: AnalyzerSettings = field(default_factory=AnalyzerSettings)
    rules: str = ""
    rule_file: str | None = None
    deduplicate_alternatives: bool = True

    def __post_init__(self) -> None:
        if self.rules and self.rule_file is not None:
            raise ValueError("give the rules as rule text or as a rule file, not both")
        if self.rule_file is not None:
            object.__setattr__(self, "rule_file", str(self.rule_file))

    def load_rules(self) -> list[_query.RewriteDefinition]:
        loader = _query.RewriteLoader()
        if self.rule_file is not None:
            return loader.load_file(self.rule_file)
        return loader.parse(self.rules)

    def options(self) -> _query.QueryAnalysisOptions:
        return _query.QueryAnalysisOptions(rewrites=self.load_rules(),
                                           deduplicate_alternatives=self.deduplicate_alternatives)

    def build(self) -> _query.QueryAnalyzer:
        return cast(_query.QueryAnalyzer, _build(self))


# One service per distinct settings value in this process. The few settings a job uses stay
# cached for the life of the process, like the extension's own one-time state.
@functools.lru_cache(maxsize=None)
def _build(
    settings: AnalyzerSettings | TermExtractionSettings | QueryAnalysisSettings,
) -> EnglishAnalyzer | TermExtractor | _query.QueryAnalyzer:
    if isinstance(settings, AnalyzerSettings):
        return EnglishAnalyzer(settings.options())
    if isinstance(settings, TermExtractionSettings):
        return TermExtractor(settings.analyzer.build(), settings.options())
    return _query.QueryAnalyzer(settings.analyzer.build(), settings.options())
