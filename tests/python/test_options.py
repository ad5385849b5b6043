"""The option tables: settings and command-line flags follow them, refused values say why."""

from __future__ import annotations

import dataclasses
import subprocess
import sys

import pytest

from korvanta.cli import build_parser
from korvanta.options import (ANALYZER_OPTIONS, EXTRACTION_OPTIONS, analyzer_option, analyzer_option_texts,
                              extraction_option)
from korvanta.settings import AnalyzerSettings, TermExtractionSettings


def test_settings_records_have_the_tables_fields_and_defaults() -> None:
    analyzer_fields = [(field.name, field.default) for field in dataclasses.fields(AnalyzerSettings)]
    assert analyzer_fields == [(spec.name, spec.default) for spec in ANALYZER_OPTIONS]
    extraction_fields = [(field.name, field.default) for field in dataclasses.fields(TermExtractionSettings)
                         if field.name != "analyzer"]
    assert extraction_fields == [(spec.name, spec.default) for spec in EXTRACTION_OPTIONS]


def test_settings_options_set_every_field() -> None:
    changed = AnalyzerSettings(unicode_normalization=False, lowercase=False, english_possessive=False,
                               stop_filter=False, stemming=False, ascii_folding=True, use_default_stop_words=False,
                               stop_words={"a"}, stem_exclusion_set={"b"})
    options = changed.options()
    for spec in ANALYZER_OPTIONS:
        value = getattr(options, spec.name)
        assert (frozenset(value) if spec.type == "word_set" else value) == getattr(changed, spec.name), spec.name
    extraction = TermExtractionSettings(min_term_length=4, keep_numeric_terms=False,
                                        character_policy="ALPHABETIC").options()
    assert (extraction.min_term_length, extraction.keep_numeric_terms, extraction.character_policy.name) == \
        (4, False, "ALPHABETIC")


@pytest.mark.parametrize(("spec_name", "text", "value"), [
    ("stemming", "off", False), ("stemming", "1", True), ("stemming", "yes", True),
    ("stop_words", " b, a,,", frozenset({"a", "b"})), ("stop_words", "", frozenset()),
    ("min_term_length", "12", 12), ("character_policy", "ASCII_ALPHABETIC", "ASCII_ALPHABETIC"),
])
def test_text_forms(spec_name: str, text: str, value: object) -> None:
    spec = next(spec for spec in ANALYZER_OPTIONS + EXTRACTION_OPTIONS if spec.name == spec_name)
    parsed = spec.parse(text)
    assert parsed == value and type(parsed) is type(value)


def test_the_library_prints_what_it_reads_back() -> None:
    settings = AnalyzerSettings(stemming=False, ascii_folding=True, stop_words={"b", "a", "caf\u00e9"})
    texts = analyzer_option_texts(settings.options())
    assert [name for name, _ in texts] == [spec.name for spec in ANALYZER_OPTIONS]
    assert dict(texts)["stop_words"] == "a,b,caf\u00e9" and dict(texts)["stemming"] == "0"
    assert AnalyzerSettings(**{name: analyzer_option(name).parse(text) for name, text in texts}) == settings
    # A word holding a comma would come back as two words: it has no text form.
    with pytest.raises(ValueError, match="^a word of stop_words may not hold a comma: 'a,b'$"):
        analyzer_option_texts(AnalyzerSettings(stop_words={"a,b"}).options())


@pytest.mark.parametrize(("name", "text", "message"), [
    ("min_term_length", "-3", "option min_term_length takes a whole number, not '-3'"),
    ("character_policy", "any", "option character_policy takes ANY, ALPHABETIC or ASCII_ALPHABETIC, not 'any'"),
])
def test_refused_values_say_why(name: str, text: str, message: str) -> None:
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(") + "$"):
        extraction_option(name).parse(text)


def test_flags_follow_the_table_and_show_each_default_once() -> None:
    help_text = subprocess.run([sys.executable, "-m", "korvanta", "terms", "--help"], capture_output=True,
                               text=True, check=True).stdout
    for spec in ANALYZER_OPTIONS + EXTRACTION_OPTIONS:
        assert spec.flag in help_text
    assert "(default: True)" not in help_text and "(default: False)" not in help_text
    assert "NFKC-normalize each token (default: on)" in " ".join(help_text.split())
    arguments = build_parser().parse_args(["terms", "--no-stemming", "--stop-words", "x,y", "--min-term-length", "2",
                                           "-"])
    assert (arguments.stemming, arguments.stop_words, arguments.min_term_length) == (False, frozenset({"x", "y"}), 2)


def test_a_refused_flag_value_is_a_usage_error() -> None:
    result = subprocess.run([sys.executable, "-m", "korvanta", "terms", "--min-term-length", "-3", "-"],
                            input="x\n", capture_output=True, text=True)
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1
    assert "option min_term_length takes a whole number, not '-3'" in result.stderr
