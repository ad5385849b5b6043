"""The match plan is the one record behind korvanta_match's expression and search --explain."""

from __future__ import annotations

import pytest

from _korvanta import EnglishAnalyzer, query

from korvanta import sqlite as korvanta_sqlite
from korvanta.rule_files import load_rule_file

RULES = "big apple -> nyc;\nnyc => new york;\nnyc ~> manhattan;\ntv => television;\n"


@pytest.mark.parametrize("text", ['"big apple" hotels', "+nyc -tv", "the of", '-nyc', 'tv "say"NEAR(a) x*', ""])
def test_the_plan_hands_the_engine_what_korvanta_match_does(tmp_path, text):
    rules = tmp_path / "city.rules"
    rules.write_text(RULES)
    located = load_rule_file(rules)
    analyzer = query.QueryAnalyzer(EnglishAnalyzer(), query.QueryAnalysisOptions([r.definition for r in located]))
    plan = query.plan_match(analyzer.explain(text), located)
    with korvanta_sqlite.connect(":memory:") as db:
        assert plan.expression == db.execute("SELECT korvanta_match(?, ?)", (text, str(rules)))[0][0]
    assert plan == query.plan_match(analyzer.explain(text), located)
    # Each alternative names its rule where it was written; the clause's own terms name none.
    for clause in plan.clauses:
        for branch in clause.branches:
            if branch.alternative < 0:
                assert (branch.rule, branch.rule_file) == (-1, "")
            else:
                assert branch.rule_file == str(rules)
                assert branch.rule_line == RULES.count("\n", 0, RULES.index(located[branch.rule].source.statement)) + 1


def test_the_plan_in_its_text_form(tmp_path):
    rules = tmp_path / "city.rules"
    rules.write_text(RULES)
    located = load_rule_file(rules)
    analyzer = query.QueryAnalyzer(EnglishAnalyzer(), query.QueryAnalysisOptions([r.definition for r in located]))
    assert str(query.plan_match(analyzer.explain("+tv"), located)) == (
        '+tv: ("=tv" OR "=televis")\n'
        "  terms [tv]\n"
        f"  alternative 1 [televis] rule 3 ({rules}:4)\n"
        'match: ("=tv" OR "=televis")')
