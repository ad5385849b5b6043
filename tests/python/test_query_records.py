"""Enumerations and records of the query submodule: construction, defaults, property
copies and the container kinds accepted for list fields."""

import gc

import pytest

from _korvanta import query
from rendering import fields


ENUMERATIONS = {
    query.ClauseOccur: {"SHOULD": 0, "MUST": 1, "MUST_NOT": 2},
    query.RewriteKind: {"CANONICAL": 0, "EQUIVALENT": 1, "EXPANSION": 2},
    query.RewriteValidationSeverity: {"WARNING": 0, "ERROR": 1},
    query.RewriteValidationCode: {
        "EMPTY_MATCH_TERMS": 0, "EMPTY_REWRITE_TERMS": 1, "NO_OP_CANONICAL_RULE": 2,
        "CONFLICTING_CANONICAL_TARGET": 3, "CANONICAL_CYCLE": 4, "SHADOWED_CANONICAL_RULE": 5,
        "DUPLICATE_ALTERNATIVE_RULE": 6, "SHADOWED_ALTERNATIVE_RULE": 7,
    },
}


@pytest.mark.parametrize("enumeration", list(ENUMERATIONS), ids=lambda e: e.__name__)
def test_enumeration_values_and_exported_members(enumeration):
    expected = ENUMERATIONS[enumeration]
    assert {name: int(member) for name, member in enumeration.__members__.items()} == expected
    for name, value in expected.items():
        assert getattr(query, name) is getattr(enumeration, name)
        assert enumeration(value) == getattr(enumeration, name)


DEFAULTS = [
    (query.ParsedClause, {"occur": query.SHOULD, "text": "", "quoted": False}),
    (query.ParsedQuery, {"text": "", "clauses": []}),
    (query.RewriteDefinition, {"match": "", "rewrite": "", "kind": query.EQUIVALENT}),
    (query.QueryAnalysisOptions, {"rewrites": [], "deduplicate_alternatives": True}),
    (query.AnalyzedAlternative, {"terms": [], "kind": query.EQUIVALENT}),
    (query.AnalyzedClause, {"occur": query.SHOULD, "text": "", "quoted": False, "terms": [], "alternatives": []}),
    (query.AnalyzedQuery, {"text": "", "clauses": []}),
    (query.ValidatedRewrite, {
        "rule_index": 0, "definition": {"match": "", "rewrite": "", "kind": query.EQUIVALENT},
        "analyzed_match_terms": [], "analyzed_rewrite_terms": [],
    }),
    (query.RewriteValidationIssue, {
        "severity": query.WARNING, "code": query.DUPLICATE_ALTERNATIVE_RULE, "rule_indices": [], "message": "",
    }),
    (query.RewriteValidationResult, {"rewrites": [], "issues": []}),
]


@pytest.mark.parametrize("cls, expected", DEFAULTS, ids=lambda v: getattr(v, "__name__", ""))
def test_defaults(cls, expected):
    assert fields(cls()) == expected


def test_keyword_constructors_take_every_field_in_order():
    rule = query.RewriteDefinition("a", "b", query.CANONICAL)
    assert fields(rule) == fields(query.RewriteDefinition(match="a", rewrite="b", kind=query.CANONICAL))
    assert fields(rule) == {"match": "a", "rewrite": "b", "kind": query.CANONICAL}
    assert fields(query.ParsedClause(text="x", quoted=True)) == {"occur": query.SHOULD, "text": "x", "quoted": True}
    assert fields(query.ParsedClause(query.MUST, "x", True)) == {"occur": query.MUST, "text": "x", "quoted": True}

    alternative = query.AnalyzedAlternative(["new", "york"], query.EXPANSION)
    clause = query.AnalyzedClause(query.MUST_NOT, "ny", False, ["ny"], [alternative])
    assert fields(query.AnalyzedQuery("-ny", [clause])) == {"text": "-ny", "clauses": [{
        "occur": query.MUST_NOT, "text": "ny", "quoted": False, "terms": ["ny"],
        "alternatives": [{"terms": ["new", "york"], "kind": query.EXPANSION}],
    }]}
    assert fields(query.ParsedQuery(text="+x", clauses=[query.ParsedClause(query.MUST, "x")])) == {
        "text": "+x", "clauses": [{"occur": query.MUST, "text": "x", "quoted": False}]}
    assert fields(query.QueryAnalysisOptions([rule], False)) == {
        "rewrites": [fields(rule)], "deduplicate_alternatives": False}
    assert fields(query.ValidatedRewrite(3, rule, ["a"], analyzed_rewrite_terms=["b"])) == {
        "rule_index": 3, "definition": fields(rule), "analyzed_match_terms": ["a"], "analyzed_rewrite_terms": ["b"]}
    assert fields(query.RewriteValidationIssue(query.ERROR, query.CANONICAL_CYCLE, [2, 5], "m")) == {
        "severity": query.ERROR, "code": query.CANONICAL_CYCLE, "rule_indices": [2, 5], "message": "m"}


def test_validation_result_has_only_the_empty_constructor():
    with pytest.raises(TypeError):
        query.RewriteValidationResult([], [])
    with pytest.raises(TypeError):
        query.RewriteValidationResult(issues=[])


@pytest.mark.parametrize(
    "severities, has_errors, has_warnings",
    [
        ([], False, False),
        ([query.WARNING], False, True),
        ([query.ERROR], True, False),
        ([query.WARNING, query.ERROR], True, True),
    ],
)
def test_validation_result_summaries(severities, has_errors, has_warnings):
    result = query.RewriteValidationResult()
    result.issues = [query.RewriteValidationIssue(severity=severity) for severity in severities]
    assert (result.has_errors(), result.has_warnings()) == (has_errors, has_warnings)


def test_list_properties_return_copies_and_assignment_replaces():
    rule = query.RewriteDefinition("tv", "television")
    options = query.QueryAnalysisOptions()
    options.rewrites.append(rule)
    assert options.rewrites == []
    options.rewrites = [rule]
    assert fields(options.rewrites) == [fields(rule)]

    # Elements are copies too: changing one changes neither the owner nor the original.
    options.rewrites[0].match = "changed"
    rule.match = "changed too"
    assert options.rewrites[0].match == "tv"

    # An element read before the list is replaced stays valid.
    parsed = query.ParsedQuery("a b", [query.ParsedClause(text="a"), query.ParsedClause(text="b")])
    first = parsed.clauses[0]
    parsed.clauses = []
    gc.collect()
    assert first.text == "a" and parsed.clauses == []

    issue = query.RewriteValidationIssue()
    issue.rule_indices.append(4)
    assert issue.rule_indices == []
    alternative = query.AnalyzedAlternative()
    alternative.terms.extend(["x"])
    assert alternative.terms == []


def test_record_property_is_a_view_that_keeps_its_owner_alive():
    validated = query.ValidatedRewrite()
    definition = validated.definition
    definition.match = "x"
    assert validated.definition.match == "x"
    validated.definition = query.RewriteDefinition("y", "z")
    assert definition.match == "y"
    del validated
    gc.collect()
    assert fields(definition) == {"match": "y", "rewrite": "z", "kind": query.EQUIVALENT}


def test_default_record_argument_is_copied_into_each_record():
    first = query.ValidatedRewrite(rule_index=1)
    first.definition.match = "changed"
    assert query.ValidatedRewrite(rule_index=2).definition.match == ""


ACCEPTED_CONTAINERS = [
    ("list", lambda items: list(items)),
    ("tuple", lambda items: tuple(items)),
    ("generator", lambda items: (item for item in items)),
    ("set", lambda items: set(items[:1])),
    ("frozenset", lambda items: frozenset(items[:1])),
    ("dict keys", lambda items: dict.fromkeys(items[:1]).keys()),
    ("dict values", lambda items: {0: items[0]}.values()),
    ("map", lambda items: map(lambda item: item, items)),
]


@pytest.mark.parametrize("kind, make", ACCEPTED_CONTAINERS, ids=[kind for kind, _ in ACCEPTED_CONTAINERS])
def test_list_fields_accept_iterable_containers(kind, make):
    single = kind in ("set", "frozenset", "dict keys", "dict values")
    terms = ["new", "york"][: 1 if single else 2]
    assert query.AnalyzedAlternative(terms=make(["new", "york"])).terms == terms

    clause = query.AnalyzedClause()
    clause.terms = make(["new", "york"])
    assert clause.terms == terms

    issue = query.RewriteValidationIssue(rule_indices=make([4, 2]))
    assert issue.rule_indices == ([4] if single else [4, 2])

    rules = [query.RewriteDefinition("a", "b"), query.RewriteDefinition("c", "d")]
    options = query.QueryAnalysisOptions(make(rules))
    assert [rule.match for rule in options.rewrites] == (["a"] if single else ["a", "c"])


def test_zip_objects_are_accepted_as_containers():
    # zip yields tuples, so only an exhausted or empty zip can fill a list of str.
    assert query.AnalyzedAlternative(terms=zip()).terms == []
    with pytest.raises(TypeError):
        query.AnalyzedAlternative(terms=zip(["a"]))


@pytest.mark.parametrize("bad", ["ab", b"ab", 5, None, [1], ["a", 2], {"a": "b"}.items(), range(2)])
def test_string_lists_reject_strings_non_iterables_and_wrong_elements(bad):
    with pytest.raises(TypeError):
        query.AnalyzedAlternative(terms=bad)
    clause = query.AnalyzedClause(terms=["kept"])
    with pytest.raises(TypeError):
        clause.terms = bad
    assert clause.terms == ["kept"]


@pytest.mark.parametrize("bad", ["1", 3, [-1], [2**64], [1.0], ["1"]])
def test_index_lists_take_unsigned_ints_only(bad):
    with pytest.raises(TypeError):
        query.RewriteValidationIssue(rule_indices=bad)


def test_record_lists_reject_other_element_types():
    with pytest.raises(TypeError):
        query.QueryAnalysisOptions(rewrites=["tv => television"])
    with pytest.raises(TypeError):
        query.ParsedQuery(clauses=[query.AnalyzedClause()])


@pytest.mark.parametrize(
    "record, field, bad",
    [
        (query.ParsedClause, "occur", "SHOULD"),
        (query.ParsedClause, "occur", 1),
        (query.ParsedClause, "occur", query.CANONICAL),
        (query.RewriteDefinition, "kind", 0),
        (query.ParsedClause, "quoted", "yes"),
        (query.ParsedClause, "text", 5),
        (query.ValidatedRewrite, "rule_index", -1),
        (query.ValidatedRewrite, "definition", "a => b"),
    ],
)
def test_property_assignment_of_wrong_type(record, field, bad):
    instance = record()
    before = fields(instance)
    with pytest.raises(TypeError):
        setattr(instance, field, bad)
    assert fields(instance) == before
