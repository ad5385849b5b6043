"""The library's text forms (to_string in C++), written for the tests: a case is one line and
reads the same in both suites. The module's classes have no repr or equality of their own."""

from collections.abc import Iterable, Sequence
from typing import Any

import _korvanta
from _korvanta import query

# The rule notation's operator for each rule kind.
OPERATORS: dict[query.RewriteKind, str] = {query.CANONICAL: "->", query.EQUIVALENT: "=>", query.EXPANSION: "~>"}
MARKERS: dict[query.ClauseOccur, str] = {query.SHOULD: "", query.MUST: "+", query.MUST_NOT: "-"}


def utf16_length(text: str | bytes | bytearray) -> int:
    if isinstance(text, (bytes, bytearray)):
        text = bytes(text).decode("utf-8", errors="replace")
    return len(text.encode("utf-16-le", errors="surrogatepass")) // 2


def render_token(token: _korvanta.Token) -> str:
    """'text[start,end)+increment@position', with '*' after a keyword token."""
    keyword = "*" if token.keyword else ""
    return f"{token.text}[{token.start_offset},{token.end_offset})+{token.position_increment}@{token.position}{keyword}"


def render_tokens(tokens: Sequence[_korvanta.Token], source: str | bytes | bytearray) -> str:
    """The tokens' forms joined by spaces, after asserting the invariants every analysis keeps:
    offsets ordered and inside the UTF-16 form of source, start offsets non-decreasing, and
    positions equal to the running sum of increments from -1, clamped at 0."""
    length = utf16_length(source)
    running = -1
    previous_start = 0
    for token in tokens:
        shown = render_token(token)
        assert 0 <= token.start_offset <= token.end_offset <= length, shown
        assert token.start_offset >= previous_start, shown
        previous_start = token.start_offset
        running += token.position_increment
        assert token.position == max(running, 0), shown
    return " ".join(render_token(token) for token in tokens)


def render_parsed_clause(clause: query.ParsedClause | query.AnalyzedClause) -> str:
    """The clause as it could be written: '+apple', '-"pie crust"'."""
    text = f'"{clause.text}"' if clause.quoted else clause.text
    return MARKERS[clause.occur] + text


def render_parsed(parsed: query.ParsedQuery) -> str:
    return " ".join(render_parsed_clause(clause) for clause in parsed.clauses)


def render_rule(rule: query.RewriteDefinition) -> str:
    """'[match] -> [rewrite]': the brackets keep edge spaces and operators inside a side visible."""
    return f"[{rule.match}] {OPERATORS[rule.kind]} [{rule.rewrite}]"


def render_rules(rules: Iterable[query.RewriteDefinition]) -> str:
    return "; ".join(render_rule(rule) for rule in rules)


def render_terms(terms: Iterable[str]) -> str:
    return "[" + " ".join(terms) + "]"


def render_alternative(alternative: query.AnalyzedAlternative) -> str:
    return OPERATORS[alternative.kind] + render_terms(alternative.terms)


def render_clause(clause: query.AnalyzedClause) -> str:
    """'+"new york"=[new york] =>[big apple] ~>[nyc]': the clause as parsed, its terms, its
    alternatives."""
    parts = [render_parsed_clause(clause) + "=" + render_terms(clause.terms)]
    parts += [render_alternative(alternative) for alternative in clause.alternatives]
    return " ".join(parts)


def render_query(analyzed: query.AnalyzedQuery) -> str:
    return "; ".join(render_clause(clause) for clause in analyzed.clauses)


def render_issue(issue: query.RewriteValidationIssue) -> str:
    """'WARNING SHADOWED_CANONICAL_RULE [0, 1]: rule 1 is shadowed by earlier canonical rule 0'."""
    indices = ", ".join(str(index) for index in issue.rule_indices)
    return f"{issue.severity.name} {issue.code.name} [{indices}]: {issue.message}"


def render_issues(result: query.RewriteValidationResult) -> list[str]:
    return [render_issue(issue) for issue in result.issues]


def render_validated(rewrite: query.ValidatedRewrite) -> str:
    """'2: [TVs] => [televisions] analyzed [tv] => [televis]'."""
    operator = OPERATORS[rewrite.definition.kind]
    return (f"{rewrite.rule_index}: {render_rule(rewrite.definition)} analyzed "
            f"{render_terms(rewrite.analyzed_match_terms)} {operator} {render_terms(rewrite.analyzed_rewrite_terms)}")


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
    """The record's fields as plain Python values, nested records included, for comparing two
    records field by field."""
    if isinstance(record, list):
        return [fields(item) for item in record]
    names: list[str] | None = FIELD_NAMES.get(type(record))
    if names is None:
        return record
    return {name: fields(getattr(record, name)) for name in names}
