"""Checked by mypy --strict, never run: what the type stubs accept, reject and return.

Each "type: ignore[code]" marks a call that the bindings refuse at run time; with
warn_unused_ignores (part of --strict) a stub that wrongly accepted the call fails the check.
"""

from typing_extensions import assert_type

import _korvanta as kv
from _korvanta import query
from korvanta import _native as _batch, batch
from korvanta.settings import TermExtractionSettings


def analysis(analyzer: kv.EnglishAnalyzer) -> None:
    assert_type(analyzer.analyze("x"), list[kv.Token])
    assert_type(analyzer.analyze_terms(b"x"), list[str])
    assert_type(analyzer.analyze_term(bytearray(b"x")), str | None)
    assert_type(analyzer.analyze_to_string(text="a b", separator="-"), str)
    analyzer.analyze(text="x")  # type: ignore[call-arg]
    kv.Token()  # constructing raises TypeError; the stub keeps the runtime's open signature

    options = kv.EnglishAnalyzerOptions()
    options.stop_words = {"x"}
    options.stop_words = {"x": 1}.keys()
    options.stop_words = ["x"]  # type: ignore[assignment]
    assert_type(options.stop_words, set[str])
    kv.EnglishAnalyzerOptions(stemming=False)  # type: ignore[call-arg]
    kv.EnglishAnalyzer(options)
    kv.EnglishAnalyzer(options=options)  # type: ignore[call-overload]

    extractor_options = kv.TermExtractionOptions()
    extractor_options.character_policy = kv.ASCII_ALPHABETIC
    extractor = kv.TermExtractor(analyzer=analyzer, options=extractor_options)
    assert_type(extractor.extract_one("x"), str | None)
    assert_type(int(kv.TermCharacterPolicy(2)), int)


def queries(analyzer: kv.EnglishAnalyzer) -> None:
    rules = query.RewriteLoader().parse("a => b")
    assert_type(rules, list[query.RewriteDefinition])
    query.RewriteLoader().load_file(__file__)
    located = query.RewriteLoader().load_file_with_sources(__file__)
    assert_type(located[0].source.include_chain, list[query.IncludeSite])

    options = query.QueryAnalysisOptions(rewrites=(rule for rule in rules), deduplicate_alternatives=False)
    options.rewrites = rules
    options.rewrites = [1]  # type: ignore[list-item]
    query_analyzer = query.QueryAnalyzer(analyzer, options)
    assert_type(query_analyzer.analyze("x"), query.AnalyzedQuery)
    assert_type(query_analyzer.analyze(query_analyzer.parse("x")), query.AnalyzedQuery)
    assert_type(query_analyzer.explain("x").clauses[0].canonical_rules, list[int])
    query_analyzer.analyze(1)  # type: ignore[call-overload]

    validator = query.RewriteValidator(analyzer)
    assert_type(validator.validate(rules), query.RewriteValidationResult)
    assert_type(validator.validate(options).issues[0].code, query.RewriteValidationCode)
    assert_type(query.CANONICAL_CYCLE, query.RewriteValidationCode)

    clause = query.ParsedClause(text="x", quoted=True)
    clause.occur = query.MUST
    clause.occur = query.CANONICAL  # type: ignore[assignment]

    try:
        query.RewriteLoader().load_file_with_sources("rules")
    except query.InvalidRewriteError as error:
        assert_type(error.lineno, int | None)
        assert isinstance(error, ValueError)


def many_texts(engine: _batch.Engine) -> None:
    assert_type(batch.analyze_terms(["x", b"y"]), list[list[str]])
    assert_type(batch.analyze_terms(["x", None]), list[list[str] | None])
    assert_type(batch.extract([None], TermExtractionSettings(), threads=2), list[list[str] | None])
    batch.analyze_terms(["x"], column=1)  # type: ignore[call-overload]
    assert_type(engine.terms(["x"]), list[list[str]])
    assert_type(engine.terms(["x", None]), list[list[str] | None])
    engine.arrow_stream(object(), "body", views=True)
