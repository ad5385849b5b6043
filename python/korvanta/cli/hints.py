"""Hints on rule files as the command line shows them: the library's hints (``query.rule_hints``
on loaded rules, ``query.rule_file_hints`` on the files' own text), each with the file shown
as the tools show paths. Hints never change an exit status.
"""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from _korvanta import query

from korvanta.cli.output import display_path


@dataclass(frozen=True)
class Hint:
    name: str
    file: str
    line: int | None
    message: str

    def location(self) -> str:
        where = display_path(self.file)
        return f"{where}:{self.line}" if self.line is not None else where

    @classmethod
    def of(cls, hint: query.RuleHint) -> Hint:
        return cls(hint.name, hint.file, hint.line, hint.message)


def rule_hints(rules: Sequence[query.LocatedRewrite], validation: query.RewriteValidationResult,
               analyzer: query.QueryAnalyzer) -> list[Hint]:
    """The hints on loaded rules (a later operator in a statement, and what the validator's
    design cannot flag)."""
    return [Hint.of(hint) for hint in query.rule_hints(list(rules), validation, analyzer)]


def file_hints(files: Iterable[str]) -> list[Hint]:
    """The hints on each file's own text, comments and all, in the order given: a byte-order
    mark, a "#" that cuts a word, a ";" inside a comment, an include statement that runs on into
    a rule or reads like a rule for the word "include". Files that are not regular or cannot be
    read are passed over: the loader says what is wrong with them."""
    return [Hint.of(hint) for hint in query.rule_file_hints(list(files))]
