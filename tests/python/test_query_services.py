"""QueryParser, RewriteLoader, RewriteValidator and QueryAnalyzer."""

import gc
import os
import pathlib
import weakref

import pytest

import _korvanta
from _korvanta import query
from rendering import fields, render_clause, render_issues, render_parsed, render_rules


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", ""),
        ('+apple -"pie crust"  x', '+apple -"pie crust" x'),
        ('"open phrase', '"open phrase"'),
    ],
)
def test_query_parser(text, expected):
    parsed = query.QueryParser().parse(text)
    assert parsed.text == text
    assert render_parsed(parsed) == expected


def test_parse_methods_take_positional_text_only(analyzer):
    with pytest.raises(TypeError):
        query.QueryParser().parse(text="x")
    with pytest.raises(TypeError):
        query.RewriteLoader().parse(text="a => b")
    with pytest.raises(TypeError):
        query.QueryAnalyzer(analyzer).analyze(text="x")
    assert render_parsed(query.QueryParser().parse(b"+x")) == "+x"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", ""),
        ("# rules\n;;\n", ""),
        ("nyc -> new york city; tv => television; laptop ~> computer",
         "[nyc] -> [new york city]; [tv] => [television]; [laptop] ~> [computer]"),
        ("a => b -> c", "[a] => [b -> c]"),
    ],
)
def test_loader_parse(text, expected):
    assert render_rules(query.RewriteLoader().parse(text)) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ('include "other.rules"', "rewrite include statements are only supported when loading from a file"),
        ("hello world", "invalid rewrite statement: hello world"),
        ("=> b", "rewrite statements require non-empty match and rewrite text"),
    ],
)
def test_loader_parse_errors_are_value_errors(text, message):
    with pytest.raises(ValueError) as error:
        query.RewriteLoader().parse(text)
    assert str(error.value) == message


def test_load_file_with_include_as_str_and_bytes(tmp_path):
    (tmp_path / "common.rules").write_text("tv => television;\n")
    (tmp_path / "main.rules").write_text("nyc -> new york;\ninclude common.rules\n;laptop ~> computer\n")
    expected = "[nyc] -> [new york]; [tv] => [television]; [laptop] ~> [computer]"
    loader = query.RewriteLoader()
    assert render_rules(loader.load_file(str(tmp_path / "main.rules"))) == expected
    assert render_rules(loader.load_file(os.fsencode(tmp_path / "main.rules"))) == expected


def test_load_file_relative_to_working_directory(tmp_path, monkeypatch):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "a.rules").write_text("a => b")
    monkeypatch.chdir(tmp_path)
    assert render_rules(query.RewriteLoader().load_file("sub/a.rules")) == "[a] => [b]"


def test_load_file_rejects_path_objects(tmp_path):
    (tmp_path / "a.rules").write_text("a => b")
    with pytest.raises(TypeError):
        query.RewriteLoader().load_file(tmp_path / "a.rules")
    with pytest.raises(TypeError):
        query.RewriteLoader().load_file(pathlib.PurePosixPath("a.rules"))


def test_load_file_errors(tmp_path):
    missing = tmp_path / "missing.rules"
    with pytest.raises(RuntimeError) as error:
        query.RewriteLoader().load_file(str(missing))
    assert str(error.value) == f"failed to open rewrite file: {missing}"

    (tmp_path / "a.rules").write_text("x => y; include b.rules")
    (tmp_path / "b.rules").write_text("include a.rules")
    with pytest.raises(ValueError) as error:
        query.RewriteLoader().load_file(str(tmp_path / "a.rules"))
    assert str(error.value) == f"cyclic rewrite include detected for file: {tmp_path / 'a.rules'}"

    (tmp_path / "bad.rules").write_text("ok => fine; broken")
    with pytest.raises(ValueError, match="^invalid rewrite statement: broken$"):
        query.RewriteLoader().load_file(str(tmp_path / "bad.rules"))


def test_file_hints_take_the_file_as_bytes_and_its_path_as_str_or_bytes(tmp_path):
    content = b"\xef\xbb\xbfa => b;\n\xc3\xa9t\xc3\xa9# => summer;\n\xff#"
    hints = query.file_hints("a.rules", content)
    assert [(hint.name, hint.file, hint.line) for hint in hints] == [
        ("byte-order-mark", "a.rules", 1), ("comment-cuts-word", "a.rules", 2)]
    assert "right after '\u00e9t\u00e9'" in hints[1].message
    with pytest.raises(TypeError):
        query.file_hints("a.rules", content.decode("utf-8", "replace"))
    (tmp_path / "a.rules").write_bytes(content)
    (tmp_path / "dir.rules").mkdir()
    paths = [str(tmp_path / "dir.rules"), str(tmp_path / "missing.rules"), os.fsencode(tmp_path / "a.rules")]
    assert [(hint.name, hint.line, hint.message) for hint in query.rule_file_hints(paths)] == [
        (hint.name, hint.line, hint.message) for hint in hints]


def test_query_analyzer_text_and_parsed_forms_agree(analyzer, tv_rules):
    analyzer_with_rules = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(tv_rules))
    text = '+NYC -"cheap laptops" tv'
    from_text = analyzer_with_rules.analyze(text)
    from_parsed = analyzer_with_rules.analyze(analyzer_with_rules.parse(text))
    assert fields(from_text) == fields(from_parsed)
    assert from_text.text == text
    assert [render_clause(c) for c in from_text.clauses] == [
        "+NYC=[new york]",
        '-"cheap laptops"=[cheap laptop]',
        "tv=[tv] =>[televis]",
    ]
    # The same for a single word with default options.
    plain = query.QueryAnalyzer(analyzer)
    assert fields(plain.analyze("x")) == fields(plain.analyze(plain.parse("x")))


def test_query_analyzer_overloads(analyzer, tv_rules):
    analyzer_with_rules = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(tv_rules))
    # A str or bytes always takes the text form, never a conversion to ParsedQuery.
    assert render_clause(analyzer_with_rules.analyze(b"laptop").clauses[0]) == (
        "laptop=[laptop] ~>[notebook comput]")
    hand_made = query.ParsedQuery("ignored", [query.ParsedClause(query.MUST, "laptops", True)])
    result = analyzer_with_rules.analyze(hand_made)
    assert result.text == "ignored"
    assert [render_clause(c) for c in result.clauses] == ['+"laptops"=[laptop] ~>[notebook comput]']
    for bad in (None, 3, ["x"], query.ParsedClause()):
        with pytest.raises(TypeError):
            analyzer_with_rules.analyze(bad)


def test_query_analyzer_options_are_copied_both_ways(analyzer, tv_rules):
    options = query.QueryAnalysisOptions(tv_rules)
    analyzer_with_rules = query.QueryAnalyzer(analyzer, options)
    options.rewrites = []
    options.deduplicate_alternatives = False
    assert render_clause(analyzer_with_rules.analyze("tv").clauses[0]) == "tv=[tv] =>[televis]"

    copy = analyzer_with_rules.options
    assert isinstance(copy, query.QueryAnalysisOptions)
    assert render_rules(copy.rewrites) == render_rules(tv_rules)
    copy.rewrites = []
    copy.deduplicate_alternatives = False
    assert analyzer_with_rules.options is not copy
    assert len(analyzer_with_rules.options.rewrites) == 3
    assert analyzer_with_rules.options.deduplicate_alternatives
    with pytest.raises(AttributeError):
        analyzer_with_rules.options = query.QueryAnalysisOptions()


def test_query_analyzer_default_options(analyzer):
    default = query.QueryAnalyzer(analyzer).options
    assert fields(default) == {"rewrites": [], "deduplicate_alternatives": True}
    by_keyword = query.QueryAnalyzer(analyzer=analyzer, options=query.QueryAnalysisOptions(deduplicate_alternatives=False))
    assert by_keyword.options.deduplicate_alternatives is False


def test_deduplication_option_reaches_the_analyzer(analyzer):
    rules = [query.RewriteDefinition("tv", "television"), query.RewriteDefinition("tv", "televisions")]
    for deduplicate, expected in [
        (True, "tv=[tv] =>[televis]"),
        (False, "tv=[tv] =>[televis] =>[televis]"),
    ]:
        options = query.QueryAnalysisOptions(rules, deduplicate)
        assert render_clause(query.QueryAnalyzer(analyzer, options).analyze("tv").clauses[0]) == expected


@pytest.mark.parametrize("make_service", [
    lambda a: _korvanta.TermExtractor(a),
    lambda a: query.QueryAnalyzer(a),
    lambda a: query.RewriteValidator(a),
], ids=["TermExtractor", "QueryAnalyzer", "RewriteValidator"])
def test_services_keep_their_analyzer_alive(make_service):
    analyzer = _korvanta.EnglishAnalyzer()
    watcher = weakref.ref(analyzer)
    service = make_service(analyzer)
    del analyzer
    gc.collect()
    assert watcher() is not None
    if isinstance(service, query.QueryAnalyzer):
        assert service.analyze("dogs").clauses[0].terms == ["dog"]
    elif isinstance(service, query.RewriteValidator):
        assert service.validate([query.RewriteDefinition("dogs", "cats")]).rewrites[0].analyzed_match_terms == ["dog"]
    else:
        assert service.extract("dogs") == ["dog"]
    del service
    gc.collect()
    assert watcher() is None


def test_validator_analyzer_property_is_the_given_object(analyzer):
    validator = query.RewriteValidator(analyzer)
    assert validator.analyzer is analyzer
    assert type(validator.analyzer) is _korvanta.EnglishAnalyzer
    assert query.RewriteValidator(analyzer=analyzer).analyzer is analyzer
    with pytest.raises(AttributeError):
        validator.analyzer = _korvanta.EnglishAnalyzer()
    with pytest.raises(TypeError):
        query.RewriteValidator("analyzer")


def test_validating_nothing(analyzer):
    validator = query.RewriteValidator(analyzer)
    for rules in ([], query.QueryAnalysisOptions(), (rule for rule in [])):
        result = validator.validate(rules)
        assert result.issues == [] and result.rewrites == []
        assert not result.has_errors() and not result.has_warnings()


def test_validate_list_and_options_forms(analyzer):
    rules = [
        query.RewriteDefinition("tv", "television"),
        query.RewriteDefinition("TVs", "televisions"),
        query.RewriteDefinition("the", "x"),
        query.RewriteDefinition("phone", "phones"),
    ]
    validator = query.RewriteValidator(analyzer)
    deduplicated = [
        "ERROR EMPTY_MATCH_TERMS [2]: rule 2 analyzes to no match terms and can never trigger",
        "WARNING SHADOWED_ALTERNATIVE_RULE [3]: rule 3 rewrites to the same analyzed terms and is suppressed by deduplication",
        "WARNING DUPLICATE_ALTERNATIVE_RULE [0, 1]: alternative rewrites 0, 1 are exact analyzed duplicates",
    ]
    # A list means deduplication on; a generator of rules takes the list form too.
    assert render_issues(validator.validate(rules)) == deduplicated
    assert render_issues(validator.validate(rule for rule in rules)) == deduplicated
    assert render_issues(validator.validate(query.QueryAnalysisOptions(rules))) == deduplicated
    # The options form passes deduplicate_alternatives on.
    without = render_issues(validator.validate(query.QueryAnalysisOptions(rules, deduplicate_alternatives=False)))
    assert without == [deduplicated[0], deduplicated[2]]

    result = validator.validate(rules)
    assert result.has_errors() and result.has_warnings()
    assert [(r.rule_index, r.definition.match, r.analyzed_match_terms, r.analyzed_rewrite_terms)
            for r in result.rewrites] == [
        (0, "tv", ["tv"], ["televis"]),
        (1, "TVs", ["tv"], ["televis"]),
        (2, "the", [], ["x"]),
        (3, "phone", ["phone"], ["phone"]),
    ]
    for bad in ("tv => television", 3, [query.ParsedClause()]):
        with pytest.raises(TypeError):
            validator.validate(bad)


def test_rule_file_to_analyzed_query(tmp_path, analyzer):
    (tmp_path / "shared").mkdir()
    (tmp_path / "shared" / "common.rules").write_text(
        "# shared synonyms\n"
        "tv => television;\n"
        "laptop ~> notebook computer;\n"
    )
    (tmp_path / "main.rules").write_text(
        "NYC -> new york city;\n"
        'include "shared/common.rules"\n'
        ";big apple -> nyc;\n"
    )
    rules = query.RewriteLoader().load_file(str(tmp_path / "main.rules"))
    assert render_rules(rules) == (
        "[NYC] -> [new york city]; [tv] => [television]; [laptop] ~> [notebook computer]; [big apple] -> [nyc]")
    report = query.RewriteValidator(analyzer).validate(rules)
    assert render_issues(report) == []

    options = query.QueryAnalysisOptions(rewrites=rules)
    analyzed = query.QueryAnalyzer(analyzer, options).analyze('+"big apple" -tv laptops')
    assert [render_clause(c) for c in analyzed.clauses] == [
        '+"big apple"=[new york citi]',
        "-tv=[tv] =>[televis]",
        "laptops=[laptop] ~>[notebook comput]",
    ]
