"""The term lists of analyze_terms and TermExtractor.extract, which are built with the C API:
each is a plain list of plain str, equal to the texts of analyze() (and to extract_joined),
and each str is the one decoding the term's UTF-8 gives, down to its ASCII flag and hash."""

import os
import sys

from hypothesis import given, seed, settings
from hypothesis import strategies as st

import _korvanta

# Words of one byte and more, ASCII and not, with separators, many to a text, so lists
# grow past any first allocation and mix the ways a str is made.
WORD = st.one_of(
    st.sampled_from(["a", "I", "x", "of", "The", "running", "cats'", "John's", "hopefulness", "3.14",
                     "café", "Straße", "naïve", "日本語", "ｆｉｎａｌ", "Ꮳ", "😀ok", "ﬁne", "İstanbul",
                     "a" * 300, "ab" * 40, "é"]),
    st.text(alphabet=st.characters(exclude_categories=("Cs",)), min_size=1, max_size=8),
)
SEPARATOR = st.sampled_from([" ", ", ", ". ", "\n", " - ", "\t", "’", ":"])
TEXT = st.lists(st.tuples(WORD, SEPARATOR), max_size=400).map(
    lambda pieces: "".join(word + separator for word, separator in pieces))

OPTION_FLAGS = st.fixed_dictionaries({
    name: st.booleans()
    for name in ("unicode_normalization", "lowercase", "english_possessive", "stop_filter",
                 "stemming", "ascii_folding")
})


def replayable(test):
    fixed = os.environ.get("KORVANTA_TEST_SEED", "")
    return seed(int(fixed))(test) if fixed.isdigit() else test


def analyzer_with(flags):
    options = _korvanta.EnglishAnalyzerOptions()
    for name, value in flags.items():
        setattr(options, name, value)
    return _korvanta.EnglishAnalyzer(options)


def assert_plain_str_list(terms, expected):
    assert type(terms) is list
    assert terms == expected
    for term in terms:
        assert type(term) is str
        decoded = term.encode("utf-8").decode("utf-8")
        # The ASCII flag (which isascii reads), the kind (which the size of a new str shows;
        # one character may be a shared str that holds more) and the hash are those of a
        # decoded str.
        assert term.isascii() == decoded.isascii()
        if len(term) > 1:
            assert sys.getsizeof(term) == sys.getsizeof(decoded)
        assert hash(term) == hash(decoded)
        assert {decoded: True}[term]


@replayable
@settings(max_examples=200, deadline=None)
@given(text=TEXT, flags=OPTION_FLAGS)
def test_analyze_terms_are_the_texts_of_analyze(text, flags):
    analyzer = analyzer_with(flags)
    expected = [token.text for token in analyzer.analyze(text)]
    assert_plain_str_list(analyzer.analyze_terms(text), expected)
    # Text given as bytes or bytearray gives the same list.
    encoded = text.encode("utf-8")
    assert analyzer.analyze_terms(encoded) == expected
    assert analyzer.analyze_terms(bytearray(encoded)) == expected


@replayable
@settings(max_examples=100, deadline=None)
@given(text=TEXT, flags=OPTION_FLAGS, min_term_length=st.integers(1, 4))
def test_extracted_terms_are_those_joined(text, flags, min_term_length):
    options = _korvanta.TermExtractionOptions()
    options.min_term_length = min_term_length
    extractor = _korvanta.TermExtractor(analyzer_with(flags), options)
    joined = extractor.extract_joined(text, "\n")
    assert_plain_str_list(extractor.extract(text), joined.split("\n") if joined else [])


def test_repeated_calls_give_equal_new_lists():
    analyzer = _korvanta.EnglishAnalyzer()
    text = "Running dogs and cats, naïve café, a b c. " * 50
    first = analyzer.analyze_terms(text)
    second = analyzer.analyze_terms(text)
    assert first == second and first is not second
    first.append("changed")
    assert analyzer.analyze_terms(text) == second
