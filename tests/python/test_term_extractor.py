"""TermCharacterPolicy, TermExtractionOptions and TermExtractor."""

import gc
import pickle
import weakref

import pytest

import _korvanta
from _korvanta import TermCharacterPolicy


def make_extractor(analyzer, **fields):
    options = _korvanta.TermExtractionOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return _korvanta.TermExtractor(analyzer, options)


def test_policy_members_are_exported_on_the_module():
    members = {"ANY": 0, "ALPHABETIC": 1, "ASCII_ALPHABETIC": 2}
    assert {name: int(member) for name, member in TermCharacterPolicy.__members__.items()} == members
    for name in members:
        assert getattr(_korvanta, name) is getattr(TermCharacterPolicy, name)
    assert int(TermCharacterPolicy.ASCII_ALPHABETIC) == 2
    assert TermCharacterPolicy(1) == TermCharacterPolicy.ALPHABETIC
    assert TermCharacterPolicy.ALPHABETIC.name == "ALPHABETIC"
    assert TermCharacterPolicy.ALPHABETIC.value == 1
    assert [10, 11, 12][TermCharacterPolicy.ASCII_ALPHABETIC] == 12  # __index__
    assert hash(TermCharacterPolicy.ANY) == hash(TermCharacterPolicy(0))
    assert pickle.loads(pickle.dumps(TermCharacterPolicy.ALPHABETIC)) == TermCharacterPolicy.ALPHABETIC


def test_policy_is_not_arithmetic():
    with pytest.raises(TypeError):
        TermCharacterPolicy.ANY < TermCharacterPolicy.ALPHABETIC
    with pytest.raises(TypeError):
        TermCharacterPolicy.ANY | TermCharacterPolicy.ALPHABETIC


def test_options_defaults_and_type_checks():
    options = _korvanta.TermExtractionOptions()
    assert (options.min_term_length, options.keep_numeric_terms, options.character_policy) == (
        1, True, TermCharacterPolicy.ANY)
    options.min_term_length = 2**64 - 1
    assert options.min_term_length == 2**64 - 1
    for bad in (-1, 2**64, 1.5, "3"):
        with pytest.raises(TypeError):
            options.min_term_length = bad
    for bad in (1, "ANY", None):
        with pytest.raises(TypeError):
            options.character_policy = bad
    assert (options.min_term_length, options.character_policy) == (2**64 - 1, TermCharacterPolicy.ANY)


def test_zero_min_term_length_is_rejected_by_the_extractor(analyzer):
    options = _korvanta.TermExtractionOptions()
    options.min_term_length = 0
    assert options.min_term_length == 0
    with pytest.raises(ValueError) as error:
        _korvanta.TermExtractor(analyzer, options)
    assert str(error.value) == "term extractor min_term_length must be greater than zero"


@pytest.mark.parametrize(
    "fields, text, expected",
    [
        ({}, "run running runs fast", ["run", "run", "run", "fast"]),
        ({"min_term_length": 3}, "42 big ox café dogs", ["big", "café", "dog"]),
        ({"keep_numeric_terms": False}, "2024 ٣٤ 3rd dogs", ["3rd", "dog"]),
        ({"character_policy": _korvanta.ALPHABETIC}, "naïve 日本 3rd e-mail", ["naïv", "日本", "e", "mail"]),
        ({"character_policy": _korvanta.ASCII_ALPHABETIC}, "search café abc1", ["search"]),
        # A value that names no member filters like ANY.
        ({"character_policy": TermCharacterPolicy(7)}, "café 3rd", ["café", "3rd"]),
    ],
)
def test_extract(analyzer, fields, text, expected):
    extractor = make_extractor(analyzer, **fields)
    assert extractor.extract(text) == expected
    assert extractor.extract_one(text) == expected[0]
    assert extractor.extract_joined(text) == " ".join(expected)


def test_nothing_kept(analyzer):
    extractor = make_extractor(analyzer, min_term_length=10)
    assert extractor.extract("short words") == []
    assert extractor.extract_one("short words") is None
    assert extractor.extract_joined("short words", separator="-") == ""


def test_extract_joined_keywords_and_positional_text(analyzer):
    extractor = _korvanta.TermExtractor(analyzer)
    assert extractor.extract_joined(text="a b c", separator="-") == "b-c"
    assert extractor.extract_joined("b c", "") == "bc"
    assert extractor.extract(b"dogs") == ["dog"]
    for method in ("extract", "extract_one"):
        with pytest.raises(TypeError):
            getattr(extractor, method)(text="dogs")
    assert _korvanta.TermExtractor(analyzer=analyzer, options=_korvanta.TermExtractionOptions()).extract("b") == ["b"]


def test_extractor_copies_options(analyzer):
    options = _korvanta.TermExtractionOptions()
    options.min_term_length = 4
    extractor = _korvanta.TermExtractor(analyzer, options)
    options.min_term_length = 1
    options.character_policy = _korvanta.ASCII_ALPHABETIC
    assert extractor.extract("big café dogs") == ["café"]


def test_default_options_object_is_not_shared_state(analyzer):
    first = _korvanta.TermExtractor(analyzer)
    assert first.extract("ox") == ["ox"]
    second = _korvanta.TermExtractor(analyzer)
    assert second.extract("ox") == ["ox"]


def test_extractor_keeps_its_analyzer_alive():
    analyzer = _korvanta.EnglishAnalyzer()
    watcher = weakref.ref(analyzer)
    extractor = _korvanta.TermExtractor(analyzer)
    del analyzer
    gc.collect()
    assert watcher() is not None
    assert extractor.extract("running dogs") == ["run", "dog"]
    del extractor
    gc.collect()
    assert watcher() is None


def test_extractor_requires_an_analyzer():
    with pytest.raises(TypeError):
        _korvanta.TermExtractor("not an analyzer")
    with pytest.raises(TypeError):
        _korvanta.TermExtractor(_korvanta.EnglishAnalyzer(), "options")


def test_enum_property_returns_an_independent_value():
    # pybind11 returns enumeration values by copy, so a value read earlier keeps its
    # meaning (and its hash) when the field is assigned later.
    options = _korvanta.TermExtractionOptions()
    policy = options.character_policy
    options.character_policy = _korvanta.ALPHABETIC
    assert policy == _korvanta.ANY
    assert options.character_policy == _korvanta.ALPHABETIC
