"""Analysis results as plain Python values, which pickle and cross process boundaries.

Each helper builds (or reuses) the service of its settings in the calling process and turns
the extension's result objects into lists of strings, tuples and dictionaries."""

from __future__ import annotations

from typing import Any

from _korvanta import Token
from _korvanta import query as _query

from korvanta.settings import AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

# Field order of the tuples that tokens() returns.
TOKEN_FIELDS = ("text", "start_offset", "end_offset", "position", "position_increment", "keyword")


def token_tuple(token: Token) -> tuple[str, int, int, int, int, bool]:
    return (token.text, token.start_offset, token.end_offset, token.position, token.position_increment,
            token.keyword)


def analyzed_query_dict(analyzed: _query.AnalyzedQuery) -> dict[str, Any]:
    """An analyzed query as nested dictionaries; enumerations become their member names."""
    return {
        "text": analyzed.text,
        "clauses": [
            {
                "occur": clause.occur.name,
                "text": clause.text,
                "quoted": clause.quoted,
                "terms": clause.terms,
                "alternatives": [{"kind": a.kind.name, "terms": a.terms} for a in clause.alternatives],
            }
            for clause in analyzed.clauses
        ],
    }


def tokens(settings: AnalyzerSettings, text: str) -> list[tuple[str, int, int, int, int, bool]]:
    return [token_tuple(token) for token in settings.build().analyze(text)]


def terms(settings: AnalyzerSettings, text: str) -> list[str]:
    return settings.build().analyze_terms(text)


def extract(settings: TermExtractionSettings, text: str) -> list[str]:
    return settings.build().extract(text)


def analyze_query(settings: QueryAnalysisSettings, text: str) -> dict[str, Any]:
    return analyzed_query_dict(settings.build().analyze(text))
