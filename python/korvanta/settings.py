"""Settings that travel: plain, picklable descriptions of the analysis services.

The extension's option records and services do not pickle, so a job that sends work to other
processes (multiprocessing, Spark executors) sends one of these frozen dataclasses instead and
calls ``build()`` where the work runs. ``build()`` makes the service once per process for
equal settings and returns that same object afterwards; the services are immutable, so
sharing one is safe. The process keeps the services of the ``SERVICES_KEPT`` settings built
most recently (and the analyzers of the ``RULE_FILE_ANALYZERS_KEPT`` rule files), so that a
program making ever new settings does not grow without end; a service no longer kept is made
again by the next ``build()``.

Rules for query analysis are given either as rule text or as the path of a rule file, which
is read (with its includes) by the process that builds the analyzer, on its first ``build()``,
as every korvanta tool reads it (``korvanta.rule_files.load_rule_set``): a load error names
its file and line, a file that is not UTF-8 is refused, and rules with validation errors warn
once per load with ``RuleValidationWarning`` ("the rules have 1 validation error"). The analyzer of a rule file is
cached with the size and modification time of every file the load read; ``build()``
looks at them again at most once a second (``RULE_FILE_CHECK_SECONDS``) and reads the rules
again when one changed. So an edit is noticed by the first ``build()`` a second after the
last look; one that keeps both the size and the modification time (within the file system's
time resolution) goes unseen.
"""

from __future__ import annotations

import functools
import threading
import time
import warnings
from collections import OrderedDict
from dataclasses import dataclass, field
from typing import cast

from _korvanta import EnglishAnalyzer, EnglishAnalyzerOptions, TermCharacterPolicy, TermExtractionOptions, TermExtractor
from _korvanta import query as _query

from korvanta.rule_files import (FileStamp, RuleValidationWarning, load_rule_file, load_rule_set, rule_files_changed,
                                 validation_warning)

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
        if self.rule_file is not None:
            return [rule.definition for rule in load_rule_file(self.rule_file)]
        return _query.RewriteLoader().parse(self.rules)

    def options(self) -> _query.QueryAnalysisOptions:
        return _query.QueryAnalysisOptions(rewrites=self.load_rules(),
                                           deduplicate_alternatives=self.deduplicate_alternatives)

    def build(self) -> _query.QueryAnalyzer:
        if self.rule_file is not None:
            return _build_from_rule_file(self)
        return cast(_query.QueryAnalyzer, _build(self))


# How many services (by settings value) and rule-file analyzers a process keeps for build().
# A job uses a few settings; the bound is for a program that makes them from its input.
SERVICES_KEPT = 64
RULE_FILE_ANALYZERS_KEPT = 16


# One service per distinct settings value in this process, the least recently built dropped
# beyond SERVICES_KEPT.
@functools.lru_cache(maxsize=SERVICES_KEPT)
def _build(
    settings: AnalyzerSettings | TermExtractionSettings | QueryAnalysisSettings,
) -> EnglishAnalyzer | TermExtractor | _query.QueryAnalyzer:
    if isinstance(settings, AnalyzerSettings):
        return EnglishAnalyzer(settings.options())
    if isinstance(settings, TermExtractionSettings):
        return TermExtractor(settings.analyzer.build(), settings.options())
    return _query.QueryAnalyzer(settings.analyzer.build(), settings.options())


# How often build() looks at the files of a cached rule set. A look costs a stat() per file,
# several microseconds each, against some twenty for analyzing a short query, and build()
# runs once per query in korvanta.plain and on Spark executors.
RULE_FILE_CHECK_SECONDS = 1.0


@dataclass
class _RuleFileAnalyzer:
    analyzer: _query.QueryAnalyzer
    stamps: list[FileStamp]  # of the files the load read, as it read them
    checked_at: float  # time.monotonic() of the last look at them


# Most recently used last; the lock makes a look-up and its move to the end one step.
_RULE_FILE_ANALYZERS: OrderedDict[QueryAnalysisSettings, _RuleFileAnalyzer] = OrderedDict()
_RULE_FILE_ANALYZERS_LOCK = threading.Lock()


def _kept_rule_file_analyzer(settings: QueryAnalysisSettings) -> _RuleFileAnalyzer | None:
    with _RULE_FILE_ANALYZERS_LOCK:
        cached = _RULE_FILE_ANALYZERS.get(settings)
        if cached is not None:
            _RULE_FILE_ANALYZERS.move_to_end(settings)
        return cached


def _keep_rule_file_analyzer(settings: QueryAnalysisSettings, analyzer: _RuleFileAnalyzer) -> None:
    with _RULE_FILE_ANALYZERS_LOCK:
        _RULE_FILE_ANALYZERS[settings] = analyzer
        _RULE_FILE_ANALYZERS.move_to_end(settings)
        while len(_RULE_FILE_ANALYZERS) > RULE_FILE_ANALYZERS_KEPT:
            _RULE_FILE_ANALYZERS.popitem(last=False)


def _build_from_rule_file(settings: QueryAnalysisSettings) -> _query.QueryAnalyzer:
    assert settings.rule_file is not None
    now = time.monotonic()
    cached = _kept_rule_file_analyzer(settings)
    if cached is not None:
        if now - cached.checked_at < RULE_FILE_CHECK_SECONDS:
            return cached.analyzer
        if not rule_files_changed(cached.stamps):
            cached.checked_at = now
            return cached.analyzer
    loaded = load_rule_set(settings.rule_file)
    options = _query.QueryAnalysisOptions(rewrites=[rule.definition for rule in loaded.rules],
                                          deduplicate_alternatives=settings.deduplicate_alternatives)
    base = settings.analyzer.build()
    # Once per load, as every korvanta tool warns of rules that do not do what they say.
    warning = validation_warning(loaded.rules, base, settings.deduplicate_alternatives)
    if warning:
        warnings.warn(RuleValidationWarning(f"{settings.rule_file}: {warning}"), stacklevel=3)
    analyzer = _query.QueryAnalyzer(base, options)
    _keep_rule_file_analyzer(settings, _RuleFileAnalyzer(analyzer, loaded.files, now))
    return analyzer
