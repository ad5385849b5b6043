"""Every door of the evaluation tools and the workbench into the search index, in one module.

The index is opened through the search seam (``korvanta.search``), whichever backend keeps it;
a document is named by its id: its own for a record read with ``--id-field``, ``FILE:LINE``
for a line of text, as ``korvanta search`` shows it and judgement files name it. Nothing else in
``korvanta.evaluation`` or ``korvanta.workbench`` touches the index.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any

from korvanta import search as seam
from korvanta.settings import AnalyzerSettings


class BackendError(RuntimeError):
    """The index cannot be opened or holds no korvanta index."""


@dataclass
class Ranking:
    """What one query found with one rule set: the expression sent to the engine, the ids of
    the best ``depth`` hits in the engine's order, their scores (higher is better), and how
    many documents matched in all."""

    expression: str
    ids: list[str] = field(default_factory=list)
    scores: list[float] = field(default_factory=list)
    total: int = 0


class Index:
    """An index opened for reading."""

    def __init__(self, target: str) -> None:
        self.path = target
        try:
            self._index = seam.open_index(target)
        except seam.SearchError as error:
            raise BackendError(str(error)) from None
        self.settings: AnalyzerSettings = self._index.settings

    def close(self) -> None:
        self._index.close()

    def __enter__(self) -> Index:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def expression(self, text: str, rules: str | None) -> str:
        """The expression the query becomes with the rule file ``rules``."""
        return self._index.match_expression(text, rules)

    def rank(self, text: str, rules: str | None, depth: int) -> Ranking:
        """The best ``depth`` documents for the query, and the number of all that match."""
        result = self._index.search(text, rules=rules, limit=depth)
        ranking = Ranking(expression=result.match, ids=[hit.id for hit in result.hits],
                          # bm25 is lower for a better hit.
                          scores=[-hit.score for hit in result.hits])
        ranking.total = self._index.match_count(text, rules=rules) if result.match else 0
        return ranking

    def search(self, text: str, rules: str | None, limit: int) -> dict[str, Any]:
        """Hits with id, score, highlighted snippet and why each matched, for display. The
        snippet marks matched terms with U+E000 and U+E001, which no document holds as text."""
        result = self._index.search(text, rules=rules, limit=limit, explain=True, highlight=("\ue000", "\ue001"))
        return {"expression": result.match,
                "total": self._index.match_count(text, rules=rules) if result.match else 0,
                "hits": [{"id": hit.id, "score": -hit.score, "snippet": hit.snippet,
                          "matched": [match.as_json() for match in hit.matched]} for hit in result.hits]}
