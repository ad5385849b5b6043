"""Loading rule files with their sources, and naming rules by where they were written."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any

from _korvanta import query

from korvanta.cli.output import display_path


@dataclass(frozen=True)
class LoadFailure:
    """A rule file that could not be loaded: the loader's message and where it failed."""

    message: str
    filename: str | None
    lineno: int | None
    statement: str | None

    @classmethod
    def of(cls, error: query.InvalidRewriteError | query.RewriteFileError) -> LoadFailure:
        return cls(str(error), error.filename, error.lineno, error.statement)

    def location(self) -> str:
        if self.filename is None:
            return "korvanta"
        where = display_path(self.filename)
        return f"{where}:{self.lineno}" if self.lineno is not None else where

    def as_json(self) -> dict[str, Any]:
        return {"message": self.message, "file": self.filename, "line": self.lineno, "statement": self.statement}


def load_rules(paths: Iterable[str]) -> list[query.LocatedRewrite]:
    """The rules of every file in order, as one rule list. Raises the loader's located errors."""
    rules: list[query.LocatedRewrite] = []
    for path in paths:
        rules.extend(query.RewriteLoader().load_file_with_sources(path))
    return rules


def rule_location(rule: query.LocatedRewrite) -> str:
    return f"{display_path(rule.source.file)}:{rule.source.line}"


def rule_json(index: int, rule: query.LocatedRewrite) -> dict[str, Any]:
    source = rule.source
    return {
        "index": index,
        "file": source.file,
        "line": source.line,
        "column": source.column,
        "statement": source.statement,
        "include_chain": [{"file": site.file, "line": site.line} for site in source.include_chain],
    }


def indented(statement: str) -> str:
    """A statement under the line that names it, each of its lines indented."""
    return "\n".join("    " + line.rstrip("\r") for line in statement.split("\n"))
