"""Every door of the evaluation tools and the workbench into the search index, in one module.

The index is today's SQLite index (``korvanta.sqlite``): a document is named by the file it was
read from and its line, ``FILE:LINE``, as the file was given to ``korvanta index``. Nothing
else in ``korvanta.evaluation`` or ``korvanta.workbench`` touches the database or knows how a
document is named, so that another backend (or documents with ids of their own) is one change
here.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any

from korvanta import sqlite
from korvanta.settings import AnalyzerSettings


class BackendError(RuntimeError):
    """The index cannot be opened or holds no korvanta index."""


@dataclass
class Ranking:
    """What one query found with one rule set: the MATCH expression sent to the engine, the
    ids of the best ``depth`` hits in the engine's order, their scores (higher is better), and
    how many documents matched in all."""

    expression: str
    ids: list[str] = field(default_factory=list)
    scores: list[float] = field(default_factory=list)
    total: int = 0


def document_id(file: str, line: int) -> str:
    return f"{file}:{line}"


class Index:
    """An index opened for reading."""

    def __init__(self, path: str) -> None:
        if not os.path.isfile(path):
            raise BackendError(f"cannot open {path}: no such file")
        self.path = path
        self._db = sqlite.connect(path)
        try:
            self.settings: AnalyzerSettings = sqlite.analyzer_settings(self._db)
        except sqlite.DatabaseError as error:
            self._db.close()
            raise BackendError(f"{path}: {error}") from None

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> Index:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def expression(self, text: str, rules: str | None) -> str:
        """The MATCH expression the query becomes with the rule file ``rules``."""
        return sqlite.match_expression(self._db, text, rules)

    def rank(self, text: str, rules: str | None, depth: int) -> Ranking:
        """The best ``depth`` documents for the query, and the number of all that match."""
        result = sqlite.search(self._db, text, rules=rules, limit=depth)
        ranking = Ranking(expression=result.match,
                          ids=[document_id(hit.file, hit.line) for hit in result.hits],
                          # bm25 is lower for a better hit.
                          scores=[-hit.score for hit in result.hits])
        ranking.total = self.count(result.match) if result.match else 0
        return ranking

    def count(self, expression: str) -> int:
        table = sqlite.DOCUMENTS
        return int(self._db.execute(f"SELECT count(*) FROM {table} WHERE {table} MATCH ?", (expression,))[0][0])

    def search(self, text: str, rules: str | None, limit: int) -> dict[str, Any]:
        """Hits with id, score, highlighted snippet and why each matched, for display. The
        snippet marks matched terms with U+E000 and U+E001, which no document holds as text."""
        result = sqlite.search(self._db, text, rules=rules, limit=limit, explain=True, highlight=("\ue000", "\ue001"))
        return {"expression": result.match,
                "total": self.count(result.match) if result.match else 0,
                "hits": [{"id": document_id(hit.file, hit.line), "score": -hit.score, "snippet": hit.snippet,
                          "matched": [match.as_json() for match in hit.matched]} for hit in result.hits]}
