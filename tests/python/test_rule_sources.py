"""RewriteLoader.load_file_with_sources: the rules of load_file with where each was written,
and load errors that say where the load failed."""

import pathlib

import pytest

from _korvanta import query
from rendering import fields

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "rules"


def write(directory, files):
    for name, text in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode())
    return directory


def outcome(load, path):
    """The rules' fields, or the exception's base type and message."""
    try:
        return fields(load(str(path)))
    except (ValueError, RuntimeError) as error:
        return (ValueError if isinstance(error, ValueError) else RuntimeError, str(error))


RULE_SETS = {
    "nested": {
        "top.rules": 'a -> b;\ninclude "sub/mid.rules"; c => d',
        "sub/mid.rules": "m ~> n;\n\n include ../leaf.rules",
        "leaf.rules": "# only\nl => leaf # note",
    },
    "twice": {"top.rules": "include c.rules; include c.rules", "c.rules": "c -> d"},
    "bad statement": {"top.rules": "a -> b;\ninclude mid.rules", "mid.rules": "\n  broken"},
    "missing include": {"top.rules": "a -> b;\n include gone.rules"},
    "cycle": {"top.rules": "include other.rules", "other.rules": "include top.rules"},
    "empty side": {"top.rules": "a =>"},
}


@pytest.mark.parametrize("files", RULE_SETS.values(), ids=RULE_SETS.keys())
def test_same_rules_or_same_error_as_load_file(tmp_path, files):
    top = write(tmp_path, files) / "top.rules"
    loader = query.RewriteLoader()
    plain = outcome(loader.load_file, top)
    located = outcome(lambda path: [r.definition for r in loader.load_file_with_sources(path)], top)
    assert located == plain


def test_example_rules_match_load_file():
    loader = query.RewriteLoader()
    path = str(EXAMPLES / "main.rules")
    located = loader.load_file_with_sources(path)
    assert fields([r.definition for r in located]) == fields(loader.load_file(path))
    tv = next(r.source for r in located if r.definition.match == "tv")
    assert (tv.file, tv.line, tv.column, tv.statement) == (str(EXAMPLES / "common.rules"), 3, 1, "tv => television")
    assert fields(tv.include_chain) == [{"file": path, "line": 7}]


def test_sources_two_includes_deep(tmp_path):
    top = write(tmp_path, RULE_SETS["nested"]) / "top.rules"
    rendered = [
        (pathlib.Path(r.source.file).name, r.source.line, r.source.column, r.source.statement,
         [(pathlib.Path(s.file).name, s.line) for s in r.source.include_chain])
        for r in query.RewriteLoader().load_file_with_sources(str(top))
    ]
    assert rendered == [
        ("top.rules", 1, 1, "a -> b", []),
        ("mid.rules", 1, 1, "m ~> n", [("top.rules", 2)]),
        ("leaf.rules", 2, 1, "l => leaf", [("top.rules", 2), ("mid.rules", 3)]),
        ("top.rules", 2, 26, "c => d", []),
    ]


@pytest.mark.parametrize(
    "files, error_class, file, lineno, column, statement",
    [
        (RULE_SETS["bad statement"], query.InvalidRewriteError, "mid.rules", 2, 3, "broken"),
        (RULE_SETS["missing include"], query.RewriteFileError, "top.rules", 2, 2, "include gone.rules"),
        (RULE_SETS["cycle"], query.InvalidRewriteError, "other.rules", 1, 1, "include top.rules"),
        (RULE_SETS["empty side"], query.InvalidRewriteError, "top.rules", 1, 1, "a =>"),
    ],
)
def test_load_errors_carry_their_location(tmp_path, files, error_class, file, lineno, column, statement):
    top = write(tmp_path, files) / "top.rules"
    with pytest.raises(error_class) as located:
        query.RewriteLoader().load_file_with_sources(str(top))
    error = located.value
    assert (error.filename, error.lineno, error.column, error.statement) == (
        str(tmp_path / file), lineno, column, statement)
    # The plain load raises exactly the base class, with the same message.
    with pytest.raises(error_class.__bases__[0]) as plain:
        query.RewriteLoader().load_file(str(top))
    assert type(plain.value) is error_class.__bases__[0]
    assert str(plain.value) == str(error)


def test_missing_loaded_file_has_no_statement(tmp_path):
    with pytest.raises(query.RewriteFileError) as located:
        query.RewriteLoader().load_file_with_sources(str(tmp_path / "nope.rules"))
    error = located.value
    assert isinstance(error, RuntimeError)
    assert str(error) == f"failed to open rewrite file: {tmp_path / 'nope.rules'}"
    assert (error.filename, error.lineno, error.column, error.statement) == (str(tmp_path / "nope.rules"), None, None, None)


def test_error_classes_derive_from_the_plain_ones_and_default_their_attributes():
    assert issubclass(query.InvalidRewriteError, ValueError)
    assert issubclass(query.RewriteFileError, RuntimeError)
    error = query.InvalidRewriteError("by hand")
    assert (error.filename, error.lineno, error.column, error.statement) == (None, None, None, None)


def test_source_records_are_constructible_with_keywords():
    site = query.IncludeSite(file="a.rules", line=3)
    source = query.RewriteSource(file="b.rules", line=1, column=2, statement="x => y", include_chain=[site])
    located = query.LocatedRewrite(definition=query.RewriteDefinition("x", "y"), source=source)
    assert fields(located) == {
        "definition": {"match": "x", "rewrite": "y", "kind": query.EQUIVALENT},
        "source": {"file": "b.rules", "line": 1, "column": 2, "statement": "x => y",
                   "include_chain": [{"file": "a.rules", "line": 3}]},
    }
    assert fields(query.RewriteSource()) == {"file": "", "line": 0, "column": 0, "statement": "", "include_chain": []}
