"""What a rule author meets at the command line: files that are not UTF-8, a ';' lost in a
comment, issues named by file and line, several files as one rule set, and the smaller edges
(FIFOs, directories, unopenable files, standard input, rules with errors, token JSON)."""

import json
import os
import pathlib
import subprocess

import pytest

import korvanta
from test_cli import KORVANTA, lines_with, run, write

LATIN1_RULE = "nyc -> new york;\ncafé => coffee;\n".encode("latin-1")


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


# A rule file that is not UTF-8 is refused at its first bad byte: (files, FILE:LINE:COLUMN).
NOT_UTF8 = [
    ({"top.rules": LATIN1_RULE}, "top.rules:2:4"),
    # In an include, two levels down, after a line of valid multi-byte text (columns count bytes).
    ({"top.rules": "include sub/mid.rules;", "sub/mid.rules": "include ../leaf.rules;",
      "leaf.rules": "naïve => naive;\nné => ne; x => ".encode() + b"\xff;"}, "leaf.rules:2:17"),
    # A byte sequence cut short at the end of the file.
    ({"top.rules": b"a => b;\nc => d\xe2\x82"}, "top.rules:2:7"),
    # Bad bytes inside a comment are refused too: the file is still not UTF-8.
    ({"top.rules": b"a => b; # caf\xe9\n"}, "top.rules:1:14"),
]


@pytest.mark.parametrize("files, location", NOT_UTF8)
def test_a_rule_file_that_is_not_utf8_is_refused_at_its_first_bad_byte(in_tmp, files, location):
    write(in_tmp, files)
    checked = run("rules", "check", "top.rules")
    assert checked.returncode == 2
    first = checked.stdout.splitlines()[0]
    assert first.startswith(f"{location}: error: INVALID_UTF8: rule file is not UTF-8"), checked.stdout
    assert checked.stdout.splitlines()[-1].endswith("; 1 file could not be loaded")

    report = json.loads(run("rules", "check", "--json", "top.rules").stdout)
    (error,) = report["rule_sets"][0]["load_errors"]
    path, line, column = location.split(":")
    assert (report["status"], error["code"], error["line"], error["column"]) == (2, "INVALID_UTF8", int(line),
                                                                                int(column))
    assert pathlib.Path(error["file"]) == in_tmp / path

    # query refuses it with the same line on standard error, instead of a rule that never fires.
    queried = run("query", "--rules", "top.rules", "café")
    assert (queried.returncode, queried.stdout, queried.stderr) == (2, "", first + "\n")


# A ';' inside a comment ends nothing: the hint says which line joined the statement.
SEMICOLON_IN_COMMENT = [
    ("c# => csharp;\nc++ => cplusplus;\n", [(1, "line 2 joined it, and 'c c++ => cplusplus' is read as one rule")]),
    ("x => y  # the end; of it\n\n  # a note\nz => w;\n", [(1, "line 4 joined it, and 'x => y z => w'")]),
    # Intended: comments after complete statements, whole-line comments, a ';' at the line's end.
    ("nyc -> new york city;  # trailing note; with a semicolon\nc => d; # ok\n", []),
    ("# a comment; with => operators\ntv => television;\n", []),
    ("laptop =>  # a note; about it\n  notebook;\n", []),  # the next line holds no operator
]


@pytest.mark.parametrize("text, expected", SEMICOLON_IN_COMMENT)
def test_a_semicolon_inside_a_comment_is_pointed_out(in_tmp, text, expected):
    write(in_tmp, {"top.rules": text})
    result = run("rules", "check", "top.rules")
    hints = lines_with(result.stdout, "hint: semicolon-in-comment")
    assert len(hints) == len(expected), result.stdout
    for hint, (line, words) in zip(hints, expected):
        assert hint.startswith(f"top.rules:{line}: hint: semicolon-in-comment: the ';' on this line is inside")
        assert words in hint


def test_every_rule_an_issue_concerns_is_named_by_file_and_line(in_tmp):
    write(in_tmp, {"top.rules": "tv => television;\ninclude deep.rules;\nnyc -> new york;\nNYC -> new york;\n",
                   "deep.rules": "x -> y;\n\ny -> z;\nz -> x;\n"})
    result = run("rules", "check", "top.rules")
    # The validator's message stays as it is, followed by the rules it counts, where they are.
    assert lines_with(result.stdout, "CANONICAL_CYCLE")[0] == (
        "deep.rules:1: error: CANONICAL_CYCLE: canonical rewrites 1, 2, 3 form a cycle "
        "[rule 1: deep.rules:1; rule 2: deep.rules:3; rule 3: deep.rules:4]")
    assert lines_with(result.stdout, "SHADOWED_CANONICAL_RULE")[0] == (
        "top.rules:3: warning: SHADOWED_CANONICAL_RULE: rule 5 is shadowed by earlier canonical rule 4 "
        "[rule 4: top.rules:3; rule 5: top.rules:4]")
    issues = json.loads(run("rules", "check", "--json", "top.rules").stdout)["rule_sets"][0]["issues"]
    assert [(issue["code"], [(pathlib.Path(rule["file"]).name, rule["line"], rule["index"])
                             for rule in issue["rules"]]) for issue in issues] == [
        ("SHADOWED_CANONICAL_RULE", [("top.rules", 3, 4), ("top.rules", 4, 5)]),
        ("CANONICAL_CYCLE", [("deep.rules", 1, 1), ("deep.rules", 3, 2), ("deep.rules", 4, 3)]),
    ]


def test_several_files_are_checked_as_one_rule_set_as_query_loads_them(in_tmp):
    write(in_tmp, {"a.rules": "nyc -> new york;\n", "b.rules": "# more\nnyc -> new york city;\n"})
    together = run("rules", "check", "a.rules", "b.rules")
    assert together.returncode == 1
    assert [line.split(": error: ")[0] for line in lines_with(together.stdout, "CONFLICTING_CANONICAL_TARGET")] == [
        "a.rules:1", "b.rules:2"]
    assert together.stdout.splitlines()[-1] == "2 files, 2 rules: 1 error, 0 warnings, 0 hints"
    report = json.loads(run("rules", "check", "--json", "a.rules", "b.rules").stdout)
    assert [rule_set["files"] for rule_set in report["rule_sets"]] == [["a.rules", "b.rules"]]
    assert [rule["index"] for rule in report["rule_sets"][0]["rules"]] == [0, 1]

    each = run("rules", "check", "--each", "a.rules", "b.rules")
    assert (each.returncode, each.stdout) == (0, "2 files, 2 rules: 0 errors, 0 warnings, 0 hints\n")
    report = json.loads(run("rules", "check", "--json", "--each", "a.rules", "b.rules").stdout)
    assert [rule_set["files"] for rule_set in report["rule_sets"]] == [["a.rules"], ["b.rules"]]

    # The order is the order given: the first rule for a match is the one that fires.
    assert "SHOULD nyc: new york\n" in run("query", "--rules", "a.rules", "--rules", "b.rules", "nyc").stdout
    assert "SHOULD nyc: new york citi\n" in run("query", "--rules", "b.rules", "--rules", "a.rules", "nyc").stdout


def test_a_fifo_is_refused_without_waiting_for_a_writer(in_tmp):
    os.mkfifo("pipe.rules")
    # Opening a FIFO to read waits for a writer: a tool that did would run into the timeout.
    result = subprocess.run([KORVANTA, "rules", "check", "pipe.rules"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 2
    assert result.stdout.splitlines()[0] == (
        f"pipe.rules: error: failed to open rewrite file: {in_tmp}/pipe.rules (not a regular file)")


# A file that cannot be opened: the loader's message, the reason, and the path as the user knows it.
@pytest.mark.parametrize("argument, shown, reason", [
    ("missing.rules", "missing.rules", "No such file or directory"),
    ("folder", "folder", "Is a directory"),
    (".", "{dir}/", "Is a directory"),  # the working directory itself, not "."
    ("{dir}/folder/", "folder", "Is a directory"),
])
def test_a_file_that_cannot_be_opened_says_why(in_tmp, argument, shown, reason):
    (in_tmp / "folder").mkdir()
    argument = argument.format(dir=in_tmp)
    result = run("rules", "check", argument)
    assert result.returncode == 2
    location, message = result.stdout.splitlines()[0].split(": error: ")
    assert location == shown.format(dir=in_tmp)
    assert message.startswith("failed to open rewrite file: ") and message.endswith(f" ({reason})")
    failed = run("query", "--rules", argument, "x")
    assert failed.stderr.rstrip("\n").endswith(f" ({reason})")


def test_standard_input_is_a_rule_file_whose_includes_resolve_in_the_working_directory(in_tmp):
    write(in_tmp, {"more.rules": "tv => television;\ntvs => televisions;\n"})
    text = "nyc -> new york;\ninclude more.rules;\nthe -> apple;\n"
    result = run("rules", "check", "-", stdin=text)
    assert result.returncode == 1
    assert lines_with(result.stdout, "error:") == ["-:3: error: EMPTY_MATCH_TERMS: rule 3 analyzes to no match terms "
                                                   "and can never trigger [rule 3: -:3]"]
    assert [line.split(": warning: ")[0] for line in lines_with(result.stdout, "warning:")] == [
        "more.rules:1", "more.rules:2"]
    report = json.loads(run("rules", "check", "--json", "-", stdin=text).stdout)
    assert report["rule_sets"][0]["files"] == ["-"]
    assert [(rule["file"], rule["line"]) for rule in report["rule_sets"][0]["rules"]][0] == ("-", 1)
    assert sorted(os.listdir(in_tmp)) == ["more.rules"]  # nothing left behind
    assert "SHOULD nyc: new york" in run("query", "--rules", "-", "nyc", stdin=text).stdout


@pytest.mark.parametrize("rules, warning", [
    ("nyc -> new york;\nthe -> apple;\n", "korvanta: warning: the rules have 1 validation error; "
                                      "'korvanta rules check top.rules' shows them\n"),
    ("x -> y;\ny -> x;\nthe => apple;\n", "korvanta: warning: the rules have 2 validation errors; "
                                      "'korvanta rules check top.rules' shows them\n"),
    ("nyc -> new york;\ntv => television;\ntvs => televisions;\n", ""),  # a warning alone says nothing
])
def test_query_warns_when_its_rules_have_validation_errors(in_tmp, rules, warning):
    write(in_tmp, {"top.rules": rules})
    result = run("query", "--rules", "top.rules", "nyc")
    assert (result.returncode, result.stderr) == (0, warning)
    assert result.stdout.startswith("query: nyc\n")


def test_analyze_json_names_the_token_fields_as_token_does():
    (row,) = json.loads(run("analyze", "--json", "--offsets", "utf16", "Cats").stdout)
    (token,) = korvanta.EnglishAnalyzer().analyze("Cats")
    assert row == {name: getattr(token, name) for name in row}
    assert list(row) == ["text", "start_offset", "end_offset", "position", "position_increment", "keyword"]
