"""QueryAnalyzer.explain: the result of analyze with the rules that made it."""

from hypothesis import given, settings
from hypothesis import strategies as st

import _korvanta
from _korvanta import query
from rendering import fields

WORDS = ["a", "b", "c", "A", "the", "cats", "cat"]
PHRASE = st.lists(st.sampled_from(WORDS), max_size=3).map(" ".join)
RULE = st.builds(query.RewriteDefinition, PHRASE, PHRASE,
                 st.sampled_from([query.CANONICAL, query.EQUIVALENT, query.EXPANSION]))
CLAUSE = st.builds(lambda mark, words, quoted: mark + (f'"{words}"' if quoted else words.replace(" ", "")),
                   st.sampled_from(["", "+", "-"]), PHRASE, st.booleans())
QUERY = st.lists(CLAUSE, max_size=4).map(" ".join)


def replay(analyzer, rules, clause, explained):
    """Checks one clause's explanation against the rules' own analyzed terms."""
    def terms(text):
        return analyzer.analyze_terms(text)

    assert explained.analyzed_terms == analyzer.analyze_terms(clause.text)
    current = explained.analyzed_terms
    for index in explained.canonical_rules:
        rule = rules[index]
        assert rule.kind == query.CANONICAL
        assert terms(rule.match) == current != terms(rule.rewrite)
        current = terms(rule.rewrite)
    assert current == clause.terms
    assert len(explained.alternative_rules) == len(clause.alternatives)
    for index, alternative in zip(explained.alternative_rules, clause.alternatives):
        rule = rules[index]
        assert (rule.kind, terms(rule.match), terms(rule.rewrite)) == (alternative.kind, clause.terms, alternative.terms)


@settings(max_examples=400, deadline=None)
@given(rules=st.lists(RULE, max_size=8), deduplicate=st.booleans(), text=QUERY)
def test_explain_agrees_with_analyze_on_random_rule_sets(rules, deduplicate, text):
    analyzer = _korvanta.EnglishAnalyzer()
    query_analyzer = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rules, deduplicate))
    explanation = query_analyzer.explain(text)
    assert fields(explanation.query) == fields(query_analyzer.analyze(text))
    assert fields(query_analyzer.explain(query_analyzer.parse(text))) == fields(explanation)
    assert len(explanation.clauses) == len(explanation.query.clauses)
    for clause, explained in zip(explanation.query.clauses, explanation.clauses):
        replay(analyzer, rules, clause, explained)


def test_explain_names_rules_by_their_index_in_the_options():
    rules = query.RewriteLoader().parse("the -> x; nyc -> new york; new york => big apple; cats ~> pets")
    explanation = query.QueryAnalyzer(_korvanta.EnglishAnalyzer(), query.QueryAnalysisOptions(rules)).explain(
        "nyc cat")
    assert fields(explanation.clauses) == [
        {"analyzed_terms": ["nyc"], "canonical_rules": [1], "alternative_rules": [2]},
        {"analyzed_terms": ["cat"], "canonical_rules": [], "alternative_rules": [3]},
    ]
