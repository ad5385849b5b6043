"""Settings that travel: picklable descriptions of the services, built once per process, and
helpers whose results are plain values."""

import dataclasses
import multiprocessing
import pickle
from pathlib import Path

import pytest

import _korvanta
from _korvanta import query
from korvanta import plain
from korvanta import settings as settings_module
from korvanta.settings import AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

RULES_DIRECTORY = Path(__file__).resolve().parents[2] / "examples" / "rules"

TEXTS = [
    "The Cats' toys",
    "Running shoes for NYC marathons",
    "Café naïve Straße ＡＢＣ",
    "42 big café dogs, 3.14 and foo:bar",
    "",
]


@pytest.mark.parametrize("settings_class, options_class", [
    (AnalyzerSettings, _korvanta.EnglishAnalyzerOptions),
    (TermExtractionSettings, _korvanta.TermExtractionOptions),
    (QueryAnalysisSettings, query.QueryAnalysisOptions),
])
def test_default_settings_make_the_default_option_records(settings_class, options_class):
    made, default = settings_class().options(), options_class()
    fields = [name for name in dir(default) if not name.startswith("_")]
    assert fields
    for name in fields:
        made_value, default_value = getattr(made, name), getattr(default, name)
        if name == "rewrites":  # records compare by identity; compare the rules themselves
            made_value, default_value = len(made_value), len(default_value)
        assert made_value == default_value, name


def test_every_option_field_is_carried_to_the_record():
    settings = AnalyzerSettings(unicode_normalization=False, lowercase=False, english_possessive=False,
                                stop_filter=False, stemming=False, ascii_folding=True, use_default_stop_words=False,
                                stop_words=["a", "b"], stem_exclusion_set=("news",))
    options = settings.options()
    for field in dataclasses.fields(AnalyzerSettings):
        value = getattr(settings, field.name)
        assert getattr(options, field.name) == (set(value) if isinstance(value, frozenset) else value), field.name

    extraction = TermExtractionSettings(min_term_length=3, keep_numeric_terms=False,
                                        character_policy="ASCII_ALPHABETIC").options()
    assert (extraction.min_term_length, extraction.keep_numeric_terms, extraction.character_policy) == (
        3, False, _korvanta.ASCII_ALPHABETIC)
    assert TermExtractionSettings(character_policy=_korvanta.ALPHABETIC).character_policy == "ALPHABETIC"
    assert QueryAnalysisSettings(deduplicate_alternatives=False).options().deduplicate_alternatives is False


def test_settings_pickle_to_equal_values_that_build_the_same_cached_service():
    settings = [
        AnalyzerSettings(ascii_folding=True, stop_words={"x"}),
        TermExtractionSettings(AnalyzerSettings(stemming=False), min_term_length=2),
        QueryAnalysisSettings(rules="nyc -> new york"),
        QueryAnalysisSettings(rule_file=str(RULES_DIRECTORY / "main.rules")),
    ]
    for original in settings:
        copy = pickle.loads(pickle.dumps(original))
        assert copy == original and hash(copy) == hash(original)
        assert copy.build() is original.build()
    assert AnalyzerSettings().build() is not AnalyzerSettings(stemming=False).build()
    assert TermExtractionSettings().build() is not TermExtractionSettings(min_term_length=2).build()


@pytest.mark.parametrize("kind", ["settings", "rule file"])
def test_the_process_keeps_the_services_built_most_recently(kind, tmp_path):
    # A program that makes settings from its input must not keep a service for each: the
    # least recently built goes once the bound is passed, and is made again when built.
    def settings(name):
        if kind == "settings":
            return AnalyzerSettings(stop_words=frozenset({name}))
        path = tmp_path / f"{name}.rules"
        path.write_text(f"{name} => x;\n")
        return QueryAnalysisSettings(rule_file=str(path))

    kept = settings_module.SERVICES_KEPT if kind == "settings" else settings_module.RULE_FILE_ANALYZERS_KEPT
    first = settings("first")
    service = first.build()
    for i in range(kept - 1):
        settings(f"a{i}").build()
    assert first.build() is service  # still kept, and now the most recently used
    for i in range(kept - 1):
        settings(f"b{i}").build()
    assert first.build() is service
    for i in range(kept):
        settings(f"c{i}").build()
    assert first.build() is not service


def test_built_services_behave_like_services_made_from_the_records():
    folding = AnalyzerSettings(ascii_folding=True, stem_exclusion_set={"news"})
    reference = _korvanta.EnglishAnalyzer(folding.options())
    extraction = TermExtractionSettings(folding, min_term_length=3, character_policy="ASCII_ALPHABETIC")
    reference_extractor = _korvanta.TermExtractor(reference, extraction.options())
    for text in TEXTS + ["Café news"]:
        assert plain.terms(folding, text) == reference.analyze_terms(text)
        assert plain.extract(extraction, text) == reference_extractor.extract(text)
    assert plain.terms(folding, "Café news") == ["cafe", "news"]
    # Folded before filtering, "café" passes the ASCII-only policy.
    assert plain.extract(extraction, "42 big café dogs") == ["big", "cafe", "dog"]


def test_tokens_are_tuples_in_field_order():
    assert plain.tokens(AnalyzerSettings(), "The Cats' toys") == [
        ("cat", 4, 8, 1, 2, False), ("toi", 10, 14, 2, 1, False)]
    excluded = plain.tokens(AnalyzerSettings(stem_exclusion_set={"news"}), "news")
    assert excluded == [("news", 0, 4, 0, 1, True)]
    assert plain.TOKEN_FIELDS[-1] == "keyword"


def test_rule_text_and_rule_file_give_the_same_analysis():
    rule_text = "NYC -> new york city; big apple -> nyc; tv => television; laptop ~> notebook computer"
    from_text = QueryAnalysisSettings(rules=rule_text)
    from_file = QueryAnalysisSettings(rule_file=str(RULES_DIRECTORY / "main.rules"))
    analyzed = plain.analyze_query(from_file, '+"big apple" -tv laptop')
    assert analyzed == plain.analyze_query(from_text, '+"big apple" -tv laptop')
    assert analyzed == {
        "text": '+"big apple" -tv laptop',
        "clauses": [
            {"occur": "MUST", "text": "big apple", "quoted": True, "terms": ["new", "york", "citi"],
             "alternatives": []},
            {"occur": "MUST_NOT", "text": "tv", "quoted": False, "terms": ["tv"],
             "alternatives": [{"kind": "EQUIVALENT", "terms": ["televis"]}]},
            {"occur": "SHOULD", "text": "laptop", "quoted": False, "terms": ["laptop"],
             "alternatives": [{"kind": "EXPANSION", "terms": ["notebook", "comput"]}]},
        ],
    }
    assert pickle.loads(pickle.dumps(analyzed)) == analyzed


def test_invalid_settings_are_refused():
    with pytest.raises(ValueError, match="not both"):
        QueryAnalysisSettings(rules="a => b", rule_file="x.rules")
    with pytest.raises(ValueError, match="unknown term character policy"):
        TermExtractionSettings(character_policy="DIGITS")
    # The extension's own checks still apply when the service is built.
    with pytest.raises(ValueError, match="term extractor min_term_length must be greater than zero"):
        TermExtractionSettings(min_term_length=0).build()
    with pytest.raises(RuntimeError, match="failed to open rewrite file: "):
        QueryAnalysisSettings(rule_file="/nonexistent/korvanta.rules").build()


def _extract_in_worker(job):
    settings, text = job
    return plain.extract(settings, text)


def test_worker_processes_rebuild_from_settings_and_return_equal_results():
    # spawn, not fork: the workers must rebuild everything from the pickled settings.
    settings = TermExtractionSettings(AnalyzerSettings(ascii_folding=True), min_term_length=2)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        from_workers = pool.map(_extract_in_worker, [(settings, text) for text in TEXTS])
    assert from_workers == [plain.extract(settings, text) for text in TEXTS]
