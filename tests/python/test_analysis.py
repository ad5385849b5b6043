"""Token, Analyzer, EnglishAnalyzerOptions and EnglishAnalyzer."""

import pytest

import _korvanta
from rendering import render_tokens


def make_analyzer(**fields):
    options = _korvanta.EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return _korvanta.EnglishAnalyzer(options)


ALL_STEPS_OFF = dict(
    unicode_normalization=False, lowercase=False, english_possessive=False, stop_filter=False,
    stemming=False, ascii_folding=False,
)


@pytest.mark.parametrize("cls", [_korvanta.Token, _korvanta.Analyzer])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError, match="No constructor defined!"):
        cls()


def test_english_analyzer_is_an_analyzer(analyzer):
    assert isinstance(analyzer, _korvanta.Analyzer)


@pytest.mark.parametrize(
    "fields, text, expected",
    [
        # Default options: stop words leave gaps, stems, UTF-16 offsets.
        ({}, "The Cats", "cat[4,8)+2@1"),
        ({}, "the quick brown foxes jumped", "quick[4,9)+2@1 brown[10,15)+1@2 fox[16,21)+1@3 jump[22,28)+1@4"),
        ({}, "😀 dogs running", "dog[3,7)+1@0 run[8,15)+1@1"),
        ({}, "John's cats", "john[0,6)+1@0 cat[7,11)+1@1"),
        ({}, "ＦＵＬＬ width", "full[0,4)+1@0 width[5,10)+1@1"),
        # Non-default options reach the analyzer.
        ({"ascii_folding": True, "stemming": False}, "Café naïve", "cafe[0,4)+1@0 naive[5,10)+1@1"),
        ({"stop_filter": False}, "the cat", "the[0,3)+1@0 cat[4,7)+1@1"),
        ({"use_default_stop_words": False, "stop_words": {"CAT"}}, "the cat", "the[0,3)+1@0"),
        ({"stop_words": {"cat"}}, "the cat", "cat[4,7)+2@1"),
        ({"stem_exclusion_set": {"Running"}}, "running dogs", "running[0,7)+1@0* dog[8,12)+1@1"),
        (ALL_STEPS_OFF, "The Cats", "The[0,3)+1@0 Cats[4,8)+1@1"),
    ],
)
def test_analyze(fields, text, expected):
    analyzer = make_analyzer(**fields)
    tokens = analyzer.analyze(text)
    assert render_tokens(tokens, text) == expected
    assert analyzer.analyze_terms(text) == [token.text for token in tokens]
    assert analyzer.analyze_term(text) == (tokens[0].text if tokens else None)


def test_token_properties_are_read_only(analyzer):
    token = analyzer.analyze("cats")[0]
    with pytest.raises(AttributeError):
        token.text = "dog"
    assert type(token.keyword) is bool and type(token.position) is int


def test_text_without_tokens(analyzer):
    assert analyzer.analyze("") == []
    assert analyzer.analyze_terms("") == []
    assert analyzer.analyze_term("") is None
    assert analyzer.analyze_to_string("") == ""
    assert analyzer.analyze_to_string("the, of!", separator="+") == ""


def test_text_may_be_bytes_or_bytearray(analyzer):
    expected = render_tokens(analyzer.analyze("Running dogs"), "Running dogs")
    assert render_tokens(analyzer.analyze(b"Running dogs"), b"Running dogs") == expected
    assert render_tokens(analyzer.analyze(bytearray(b"Running dogs")), b"Running dogs") == expected
    assert analyzer.analyze_terms("Café".encode()) == analyzer.analyze_terms("Café")


@pytest.mark.parametrize("method", ["analyze", "analyze_terms", "analyze_term", "normalize"])
def test_text_parameter_is_positional_only(analyzer, method):
    with pytest.raises(TypeError):
        getattr(analyzer, method)(text="a")


@pytest.mark.parametrize("bad", [None, 5, ["cats"]])
def test_text_of_wrong_type_is_rejected(analyzer, bad):
    with pytest.raises(TypeError):
        analyzer.analyze(bad)


def test_analyze_to_string_separator(analyzer):
    assert analyzer.analyze_to_string("running dogs") == "run dog"
    assert analyzer.analyze_to_string("running dogs", "-") == "run-dog"
    assert analyzer.analyze_to_string("a b running dogs", separator=" :: ") == "b :: run :: dog"
    assert analyzer.analyze_to_string(text="running dogs", separator="") == "rundog"


def test_normalize_keeps_spaces_punctuation_and_stop_words():
    assert _korvanta.EnglishAnalyzer().normalize("The Cats!") == "the cats!"
    assert make_analyzer(ascii_folding=True).normalize("Café") == "cafe"
    assert make_analyzer(**ALL_STEPS_OFF).normalize("The Cats!") == "The Cats!"


def test_result_that_is_not_utf8_raises_unicode_decode_error():
    # With every step off the text comes back as given, ill-formed byte included.
    with pytest.raises(UnicodeDecodeError):
        make_analyzer(**ALL_STEPS_OFF).normalize(b"ab\xffcd")


def test_options_defaults():
    options = _korvanta.EnglishAnalyzerOptions()
    assert (
        options.unicode_normalization, options.lowercase, options.english_possessive,
        options.stop_filter, options.stemming, options.ascii_folding, options.use_default_stop_words,
    ) == (True, True, True, True, True, False, True)
    assert options.stop_words == set() and options.stem_exclusion_set == set()


def test_set_properties_return_copies_and_take_only_sets():
    options = _korvanta.EnglishAnalyzerOptions()
    options.stop_words.add("x")
    assert options.stop_words == set()
    options.stop_words = {"x"}
    assert options.stop_words == {"x"}
    options.stem_exclusion_set = frozenset({"news"})
    assert options.stem_exclusion_set == {"news"}
    options.stem_exclusion_set = {"a": 1}.keys()
    assert options.stem_exclusion_set == {"a"}
    for bad in (["x"], ("x",), "x", {"x": 1}, {1}):
        with pytest.raises(TypeError):
            options.stop_words = bad
    assert options.stop_words == {"x"}


@pytest.mark.parametrize("field", ["stemming", "ascii_folding"])
def test_bool_properties_reject_other_types(field):
    options = _korvanta.EnglishAnalyzerOptions()
    with pytest.raises(TypeError):
        setattr(options, field, "yes")


def test_analyzer_copies_options_at_construction():
    options = _korvanta.EnglishAnalyzerOptions()
    options.use_default_stop_words = False
    options.stop_words = {"cat"}
    analyzer = _korvanta.EnglishAnalyzer(options)
    options.stop_words = {"dog"}
    options.stemming = False
    assert analyzer.analyze_terms("cat dogs") == ["dog"]
    del options
    assert analyzer.analyze_terms("cat dogs") == ["dog"]


def test_options_constructor_argument_is_positional_and_typed():
    with pytest.raises(TypeError):
        _korvanta.EnglishAnalyzer(options=_korvanta.EnglishAnalyzerOptions())
    with pytest.raises(TypeError):
        _korvanta.EnglishAnalyzer({"stemming": False})


def test_default_stop_words_is_a_new_set_each_call(analyzer):
    words = _korvanta.EnglishAnalyzer.default_stop_words()
    assert isinstance(words, set) and len(words) == 33
    assert {"a", "the", "with", "such"} <= words
    words.clear()
    words.add("cat")
    again = analyzer.default_stop_words()
    assert again is not words and len(again) == 33 and "cat" not in again
    assert analyzer.analyze_terms("the cat") == ["cat"]
