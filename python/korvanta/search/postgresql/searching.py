"""Searching a PostgreSQL index: the tsquery korvanta_tsquery makes from the query and the rule
file (flattened to one rule text), hits ranked by ts_rank and highlighted by ts_headline, and
why each hit matched."""

from __future__ import annotations

import dataclasses

from _korvanta import query as _query

from korvanta.cli.rules_export import lexeme, rule_text
from korvanta.rule_files import load_rule_file
from korvanta.search import Hit, Match, SearchResult
from korvanta.search.postgresql.connection import Connection, sql
from korvanta.search.postgresql.schema import DOCUMENTS, configuration, dictionary, ident
from korvanta.settings import AnalyzerSettings


def _rules(rules: str | None) -> tuple[list[_query.LocatedRewrite], str]:
    """The rule file's rules, and them as the one rule text korvanta_tsquery takes."""
    located = load_rule_file(rules) if rules else []
    return located, rule_text(located)


def _tsquery(settings: AnalyzerSettings) -> sql.Composable:
    """korvanta_tsquery(query, rules) analyzing as the index's documents are analyzed."""
    own = dictionary(settings)
    if own is None:
        return sql.SQL("korvanta_tsquery(%(query)s, %(rules)s)")
    return sql.SQL("korvanta_tsquery(%(query)s, %(rules)s, {}::regdictionary)").format(sql.Literal(own))


def match_expression(db: Connection, settings: AnalyzerSettings, text: str, rules: str | None = None) -> str:
    return str(db.execute(sql.SQL("SELECT {}::text").format(_tsquery(settings)),
                          {"query": text, "rules": _rules(rules)[1]})[0][0])


def match_count(db: Connection, settings: AnalyzerSettings, text: str, rules: str | None = None) -> int:
    statement = sql.SQL("SELECT count(*) FROM {} WHERE terms @@ {}").format(ident(DOCUMENTS), _tsquery(settings))
    return int(db.execute(statement, {"query": text, "rules": _rules(rules)[1]})[0][0])


def headline_options(highlight: tuple[str, str]) -> str:
    """ts_headline's options: the marks double-quoted (a quote inside doubled), and about as
    many words as the FTS5 backend's snippet holds."""
    start, stop = ('"' + mark.replace('"', '""') + '"' for mark in highlight)
    return f"StartSel={start}, StopSel={stop}, MaxWords=16, MinWords=8"


def search(db: Connection, settings: AnalyzerSettings, text: str, rules: str | None = None, limit: int = 10,
           explain: bool = False, highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
    located, flattened = _rules(rules)
    parameters = {"query": text, "rules": flattened, "limit": limit, "options": headline_options(highlight),
                  "configuration": configuration(settings)}
    expression = str(db.execute(sql.SQL("SELECT {}::text").format(_tsquery(settings)), parameters)[0][0])
    rows = db.execute(sql.SQL(
        "WITH q AS (SELECT {} AS q), best AS ("
        "  SELECT rowid, file, line, coalesce(id, file || ':' || line) AS id, ts_rank(terms, q.q) AS score, body "
        "  FROM {}, q WHERE terms @@ q.q ORDER BY score DESC, rowid LIMIT %(limit)s) "
        "SELECT rowid, file, line, id, score, "
        "ts_headline(%(configuration)s::regconfig, body, q.q, %(options)s) FROM best, q ORDER BY score DESC, rowid"
    ).format(_tsquery(settings), ident(DOCUMENTS)), parameters)
    # A hit's score is lower for a better hit whatever the engine (as bm25 gives it), so ts_rank,
    # higher for a better one, is given negated.
    hits = [Hit(rowid=row[0], file=row[1], line=row[2], id=row[3], score=-float(row[4]), snippet=row[5])
            for row in rows]
    if explain and hits:
        hits = explain_hits(db, settings, text, located, hits)
    return SearchResult(query=text, match=expression, hits=hits)


def branch_tsquery(terms: list[str]) -> str:
    """A branch's terms as a phrase tsquery, each term a quoted lexeme (never analyzed again)."""
    return " <-> ".join(lexeme(term) for term in terms if term)


def explain_hits(db: Connection, settings: AnalyzerSettings, text: str, located: list[_query.LocatedRewrite],
                 hits: list[Hit]) -> list[Hit]:
    """The hits with the clauses and alternatives that match each, and the rule (FILE:LINE)
    behind each alternative: the library's match plan, each branch's phrase run against the hits."""
    options = _query.QueryAnalysisOptions(rewrites=[rule.definition for rule in located])
    plan = _query.plan_match(_query.QueryAnalyzer(settings.build(), options).explain(text), located)
    rowids = [hit.rowid for hit in hits]
    matched: dict[int, list[Match]] = {rowid: [] for rowid in rowids}
    statement = sql.SQL("SELECT rowid FROM {} WHERE rowid = ANY(%s) AND terms @@ %s::tsquery").format(ident(DOCUMENTS))
    for position, clause in enumerate(plan.clauses):
        if clause.occur == _query.MUST_NOT or not clause.expression:
            continue
        for branch in clause.branches:
            phrase = branch_tsquery(list(branch.terms))
            if not phrase:
                continue
            where = f"{branch.rule_file}:{branch.rule_line}" if branch.rule_file else None
            for (rowid,) in db.execute(statement, (rowids, phrase)):
                matched[rowid].append(Match(clause=position, clause_text=clause.text, alternative=branch.alternative,
                                            terms=list(branch.terms), rule=where))
    return [dataclasses.replace(hit, matched=matched[hit.rowid]) for hit in hits]
