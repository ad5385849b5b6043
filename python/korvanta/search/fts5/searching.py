"""Searching an FTS5 index: the MATCH expression korvanta_match makes, the hits ranked by bm25,
and why each hit matched."""

from __future__ import annotations

import dataclasses
from collections.abc import Sequence

from _korvanta import query as _query

from korvanta.rule_files import load_rule_file
from korvanta.search import Hit, Match, SearchResult
from korvanta.search.fts5.connection import Connection
from korvanta.search.fts5.schema import DOCUMENTS
from korvanta.settings import AnalyzerSettings

# The prefix korvanta_match gives every term: the tokenizer passes such a quoted string
# through as one term, unchanged, instead of analyzing it again.
VERBATIM_MARKER = "="


def quoted_term(term: str) -> str:
    """The term as korvanta_match writes it: a quoted verbatim string, quotes doubled."""
    return '"' + VERBATIM_MARKER + term.replace('"', '""') + '"'


def phrase(terms: Sequence[str]) -> str:
    return " + ".join(quoted_term(term) for term in terms if term)


def match_expression(db: Connection, arguments: str, text: str, rules: str | None = None) -> str:
    """The MATCH expression korvanta_match makes for the query, analyzed as the tokenizer
    arguments ``arguments`` analyze documents."""
    return str(db.execute("SELECT korvanta_match(?, ?, ?)", (text, rules or "", arguments))[0][0])


def match_count(db: Connection, arguments: str, text: str, rules: str | None = None) -> int:
    expression = match_expression(db, arguments, text, rules)
    return int(db.execute(f"SELECT count(*) FROM {DOCUMENTS} WHERE {DOCUMENTS} MATCH ?", (expression,))[0][0])


def search(db: Connection, settings: AnalyzerSettings, arguments: str, text: str, rules: str | None = None,
           limit: int = 10, explain: bool = False, highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
    expression = match_expression(db, arguments, text, rules)
    rows = db.execute(
        f"SELECT rowid, file, line, coalesce(id, file || ':' || line), bm25({DOCUMENTS}), snippet({DOCUMENTS}, 0, ?, ?, '…', 16) "
        f"FROM {DOCUMENTS} WHERE {DOCUMENTS} MATCH ? ORDER BY bm25({DOCUMENTS}), rowid LIMIT ?",
        (highlight[0], highlight[1], expression, limit))
    hits = [Hit(rowid=row[0], file=row[1], line=row[2], id=row[3], score=row[4], snippet=row[5]) for row in rows]
    if explain and hits:
        hits = explain_hits(db, settings, text, rules, hits)
    return SearchResult(query=text, match=expression, hits=hits)


def explain_hits(db: Connection, settings: AnalyzerSettings, text: str, rules: str | None,
                 hits: list[Hit]) -> list[Hit]:
    """The hits with, for each, the clauses and alternatives that match it and the rule
    (FILE:LINE) behind each alternative."""
    # The library's match plan is the record korvanta_match renders its expression from: each
    # branch's phrase is the engine text of a clause's terms or of one alternative, with its rule.
    located = load_rule_file(rules) if rules else []
    options = _query.QueryAnalysisOptions(rewrites=[rule.definition for rule in located])
    plan = _query.plan_match(_query.QueryAnalyzer(settings.build(), options).explain(text), located)
    rowids = [hit.rowid for hit in hits]
    marks = ", ".join("?" * len(rowids))
    matched: dict[int, list[Match]] = {rowid: [] for rowid in rowids}
    for position, clause in enumerate(plan.clauses):
        if clause.occur == _query.MUST_NOT or not clause.expression:
            continue
        for branch in clause.branches:
            if not branch.phrase:
                continue
            found = db.execute(f"SELECT rowid FROM {DOCUMENTS} WHERE {DOCUMENTS} MATCH ? AND rowid IN ({marks})",
                               [branch.phrase, *rowids])
            where = f"{branch.rule_file}:{branch.rule_line}" if branch.rule_file else None
            for (rowid,) in found:
                matched[rowid].append(Match(clause=position, clause_text=clause.text, alternative=branch.alternative,
                                            terms=list(branch.terms), rule=where))
    return [dataclasses.replace(hit, matched=matched[hit.rowid]) for hit in hits]
