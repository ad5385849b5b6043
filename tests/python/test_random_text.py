"""Randomized checks over arbitrary Unicode text and query strings: the invariants that
every analysis result keeps, whatever the input."""

import os

from hypothesis import given, seed, settings
from hypothesis import strategies as st

import _korvanta
from _korvanta import query
from rendering import render_tokens

# Letters, digits, marks, punctuation, spaces and astral characters, so that tokens with
# surrogate pairs, apostrophes, colons and combining marks all occur.
TEXT = st.text(
    alphabet=st.one_of(
        st.sampled_from(list("aAbB zZ:'’.-\"+\t\n0123456789éÉßİ日本😀\u0301\u00a0ｆ")),
        st.characters(exclude_categories=("Cs",)),
    ),
    max_size=60,
)

def replayable(test):
    """Hypothesis draws a fresh seed each run and prints it on failure; KORVANTA_TEST_SEED
    fixes it, as it does for the C++ random checks."""
    fixed = os.environ.get("KORVANTA_TEST_SEED", "")
    return seed(int(fixed))(test) if fixed.isdigit() else test


OPTION_FLAGS = st.fixed_dictionaries({
    name: st.booleans()
    for name in ("unicode_normalization", "lowercase", "english_possessive", "stop_filter",
                 "stemming", "ascii_folding")
})


@replayable
@settings(max_examples=300, deadline=None)
@given(text=TEXT, flags=OPTION_FLAGS)
def test_token_invariants(text, flags):
    options = _korvanta.EnglishAnalyzerOptions()
    for name, value in flags.items():
        setattr(options, name, value)
    analyzer = _korvanta.EnglishAnalyzer(options)

    tokens = analyzer.analyze(text)
    assert analyzer.analyze_terms(text) == [token.text for token in tokens]
    assert analyzer.analyze_term(text) == (tokens[0].text if tokens else None)
    assert analyzer.analyze_to_string(text, separator="|") == "|".join(t.text for t in tokens)
    assert [t.text for t in analyzer.analyze(text.encode())] == [t.text for t in tokens]

    render_tokens(tokens, text)


@replayable
@settings(max_examples=200, deadline=None)
@given(text=TEXT)
def test_query_analysis_agrees_with_the_analyzer(text):
    analyzer = _korvanta.EnglishAnalyzer()
    analyzed = query.QueryAnalyzer(analyzer).analyze(text)
    parsed = query.QueryParser().parse(text)
    assert analyzed.text == text
    assert [(c.occur, c.text, c.quoted) for c in analyzed.clauses] == [
        (c.occur, c.text, c.quoted) for c in parsed.clauses
    ]
    for clause in analyzed.clauses:
        assert clause.text  # never empty in parser results
        assert clause.terms == analyzer.analyze_terms(clause.text)
        assert clause.alternatives == []
