"""Short text forms of results, so that a test case is one line."""

from collections.abc import Sequence
from typing import Any

import _korvanta
from _korvanta import query


def render_tokens(tokens: Sequence[_korvanta.Token]) -> str:
    """One line per token list: "text[start,end)+inc@pos", with a trailing "!" on keywords."""
    return " ".join(
        f"{t.text}[{t.start_offset},{t.end_offset})+{t.position_increment}@{t.position}"
        + ("!" if t.keyword else "")
        for t in tokens
    )


def render_clause(clause: query.AnalyzedClause) -> str:
    """An analyzed clause as "OCCUR text -> terms | KIND alt terms | ..."."""
    quoted = f'"{clause.text}"' if clause.quoted else clause.text
    parts = [f"{clause.occur.name} {quoted} -> {' '.join(clause.terms)}"]
    parts += [f"{alt.kind.name} {' '.join(alt.terms)}" for alt in clause.alternatives]
    return " | ".join(parts)


# The fields of each record class, in field order.
FIELD_NAMES: dict[type, list[str]] = {
    query.ParsedClause: ["occur", "text", "quoted"],
    query.ParsedQuery: ["text", "clauses"],
    query.RewriteDefinition: ["match", "rewrite", "kind"],
    query.QueryAnalysisOptions: ["rewrites", "deduplicate_alternatives"],
    query.AnalyzedAlternative: ["terms", "kind"],
    query.AnalyzedClause: ["occur", "text", "quoted", "terms", "alternatives"],
    query.AnalyzedQuery: ["text", "clauses"],
    query.ValidatedRewrite: ["rule_index", "definition", "analyzed_match_terms", "analyzed_rewrite_terms"],
    query.RewriteValidationIssue: ["severity", "code", "rule_indices", "message"],
    query.RewriteValidationResult: ["rewrites", "issues"],
    query.IncludeSite: ["file", "line"],
    query.RewriteSource: ["file", "line", "column", "statement", "include_chain"],
    query.LocatedRewrite: ["definition", "source"],
    query.ClauseExplanation: ["analyzed_terms", "canonical_rules", "alternative_rules"],
    query.QueryExplanation: ["query", "clauses"],
}


def fields(record: Any) -> Any:
    """The record's fields as plain Python values, nested records included."""
    if isinstance(record, list):
        return [fields(item) for item in record]
    names: list[str] | None = FIELD_NAMES.get(type(record))
    if names is None:
        return record
    return {name: fields(getattr(record, name)) for name in names}

