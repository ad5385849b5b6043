"""The analyzer's chain shown step by step.

The library runs its steps as one chain (normalization, possessive and lowercase, then stop
words, keywords, stemming and folding). Each step's output here is the library's own analyzer
with that step and those before it as the settings ask, and every later step switched off; a
step the settings leave off repeats the one before it. Nothing of a step is done again in
Python, so what is shown is what the analyzer does.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass, field
from typing import Any

from korvanta.settings import AnalyzerSettings

# Each step and the settings that make it, in the chain's order. Switching the step off takes
# the value in the third column.
STEPS: list[tuple[str, str, Any]] = [
    ("normalization", "unicode_normalization", False),
    ("possessive", "english_possessive", False),
    ("lowercase", "lowercase", False),
    ("stop words", "stop_filter", False),
    ("keywords", "stem_exclusion_set", frozenset()),
    ("stemming", "stemming", False),
    ("folding", "ascii_folding", False),
]


@dataclass
class Row:
    term: str
    start: int
    end: int
    position: int
    increment: int
    keyword: bool
    # What the step did to this token: "" (nothing), "changed" (its text or keyword flag),
    # "gap" (a token before it was removed, so its increment grew).
    mark: str = ""
    before: str | None = None  # the text before the step, where it changed


@dataclass
class Step:
    name: str
    active: bool
    rows: list[Row] = field(default_factory=list)
    removed: list[str] = field(default_factory=list)  # tokens this step dropped

    @property
    def changed(self) -> bool:
        return bool(self.removed) or any(row.mark for row in self.rows)


def step_settings(settings: AnalyzerSettings, upto: int) -> AnalyzerSettings:
    """The settings with every step after ``upto`` (an index into STEPS, -1 for the tokenizer
    alone) switched off."""
    off = {option: value for _, option, value in STEPS[upto + 1:]}
    return dataclasses.replace(settings, **off)


def _rows(settings: AnalyzerSettings, text: str) -> list[Row]:
    return [Row(t.text, t.start_offset, t.end_offset, t.position, t.position_increment, t.keyword)
            for t in settings.build().analyze(text)]


def analysis_steps(settings: AnalyzerSettings, text: str) -> list[Step]:
    """The tokenizer's tokens, then each step's, with what the step changed marked."""
    steps = [Step("tokenizer", True, _rows(step_settings(settings, -1), text))]
    for number, (name, option, off_value) in enumerate(STEPS):
        active = getattr(settings, option) != off_value
        rows = _rows(step_settings(settings, number), text) if active else [
            dataclasses.replace(row, mark="", before=None) for row in steps[-1].rows]
        previous = {(row.start, row.end): row for row in steps[-1].rows}
        kept = set()
        for row in rows:
            old = previous.get((row.start, row.end))
            if old is None:
                continue
            kept.add((row.start, row.end))
            if old.term != row.term or old.keyword != row.keyword:
                row.mark, row.before = "changed", old.term
            elif row.increment > old.increment:
                row.mark = "gap"
        removed = [row.term for key, row in previous.items() if key not in kept]
        steps.append(Step(name, active, rows, removed))
    return steps
