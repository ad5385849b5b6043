"""The korvanta command-line tool, run through its installed entry point."""

import json
import pathlib
import shutil
import subprocess
import sys

import pytest

from korvanta.offsets import convert_offset

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))


def run(*arguments, stdin=""):
    return subprocess.run([KORVANTA, *arguments], input=stdin, capture_output=True, text=True, timeout=120)


def write(directory, files):
    for name, text in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode() if isinstance(text, str) else text)
    return directory


def rules_check(tmp_path, monkeypatch, files, *arguments):
    """Runs `rules check top.rules` in a directory holding the files; paths print relative."""
    write(tmp_path, files)
    monkeypatch.chdir(tmp_path)
    return run("rules", "check", "top.rules", *arguments)


def lines_with(text, marker):
    return [line for line in text.splitlines() if marker in line]


@pytest.mark.parametrize("command", [[], ["analyze"], ["terms"], ["query"], ["rules"], ["rules", "check"]])
def test_every_command_has_help(command):
    result = run(*command, "--help")
    assert result.returncode == 0
    assert result.stdout.startswith("usage: korvanta")
    assert result.stderr == ""


def test_module_entry_point_is_the_same_tool():
    result = subprocess.run([sys.executable, "-m", "korvanta", "analyze", "cats"], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (0, run("analyze", "cats").stdout)


@pytest.mark.parametrize(
    "arguments, stdin, message",
    [
        (["analyze", "--bogus"], "", "unrecognized arguments: --bogus"),
        (["nonsense"], "", "invalid choice"),
        (["terms", "/no/such/file"], "", "cannot read /no/such/file"),
        (["terms", "--min-term-length", "0"], "x", "term extractor min_term_length must be greater than zero"),
        (["query", "--rules", "/no/such.rules", "x"], "",
         "/no/such.rules: error: failed to open rewrite file: /no/such.rules (No such file or directory)"),
        (["rules", "check"], "", "the following arguments are required: FILE"),
    ],
)
def test_errors_are_one_line_on_stderr_without_traceback(arguments, stdin, message):
    result = run(*arguments, stdin=stdin)
    assert result.returncode == 2
    assert result.stdout == ""
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert message in result.stderr
    assert "Traceback" not in result.stderr


def test_analyze_table_json_and_offset_units():
    text = "Café 😀 cats"
    table = run("analyze", text)
    assert table.returncode == 0
    assert table.stdout.splitlines()[0].split() == ["term", "start", "end", "position", "increment", "keyword"]
    for unit in ("utf16", "codepoint", "byte"):
        tokens = json.loads(run("analyze", "--json", "--offsets", unit, text).stdout)
        assert [t["text"] for t in tokens] == ["café", "cat"]
        cats = tokens[-1]
        assert (cats["start_offset"], cats["end_offset"]) == (convert_offset(text, 8, unit),
                                                              convert_offset(text, 12, unit))
    by_codepoint = json.loads(run("analyze", "--json", "--offsets", "codepoint", text).stdout)[-1]
    assert text[by_codepoint["start_offset"]:by_codepoint["end_offset"]] == "cats"
    by_byte = json.loads(run("analyze", "--json", "--offsets", "byte", text).stdout)[-1]
    assert text.encode()[by_byte["start_offset"]:by_byte["end_offset"]] == b"cats"


def test_analyze_reads_standard_input_and_takes_every_option_flag():
    result = run("analyze", "--json", "--no-stemming", "--ascii-folding", "--no-use-default-stop-words",
                 "--stop-words", "cafés,the", "--stem-exclusion-set", "running", "-", stdin="The cafés running")
    tokens = json.loads(result.stdout)
    assert [(t["text"], t["position"], t["keyword"]) for t in tokens] == [("running", 2, True)]


def test_terms_per_line_per_file_and_json(tmp_path):
    write(tmp_path, {"a.txt": "Cats and dogs\n\n42 running shoes\n", "b.txt": "Café"})
    a, b = str(tmp_path / "a.txt"), str(tmp_path / "b.txt")
    assert run("terms", a, b).stdout == "cat dog\n\n42 run shoe\ncafé\n"
    assert run("terms", "--per-file", "--no-keep-numeric-terms", "--ascii-folding", a, b).stdout == (
        f"{a}\tcat dog run shoe\n{b}\tcafe\n")
    records = [json.loads(line) for line in run("terms", "--json", "--min-term-length", "4", a).stdout.splitlines()]
    assert records == [{"file": a, "line": 1, "terms": []}, {"file": a, "line": 2, "terms": []},
                       {"file": a, "line": 3, "terms": ["shoe"]}]
    assert run("terms", "--character-policy", "ASCII_ALPHABETIC", stdin="café cats 42").stdout == "cat\n"


NESTED = {
    "top.rules": "nyc -> new york;\ninclude sub/mid.rules;\n",
    "sub/mid.rules": "# middle\nlaptop => notebook;\n\ninclude ../leaf.rules\n",
    "leaf.rules": "tv => television;\n\n\nTVs => televisions;\n",
}


def test_rules_in_files_included_two_levels_deep_are_named_by_file_and_line(tmp_path, monkeypatch):
    result = rules_check(tmp_path, monkeypatch, NESTED)
    assert result.returncode == 0  # a duplicate is a warning
    assert lines_with(result.stdout, "DUPLICATE_ALTERNATIVE_RULE") == [
        "leaf.rules:1: warning: DUPLICATE_ALTERNATIVE_RULE: alternative rewrites 2, 3 are exact analyzed duplicates"
        " [rule 2: leaf.rules:1; rule 3: leaf.rules:4]",
        "leaf.rules:4: warning: DUPLICATE_ALTERNATIVE_RULE: alternative rewrites 2, 3 are exact analyzed duplicates"
        " [rule 2: leaf.rules:1; rule 3: leaf.rules:4]",
    ]
    assert "    TVs => televisions" in result.stdout.splitlines()
    assert result.stdout.splitlines()[-1] == "1 file, 4 rules: 0 errors, 1 warning, 0 hints"

    explained = run("query", "--rules", "top.rules", "--explain", "nyc", "tvs", "laptop")
    assert explained.returncode == 0
    assert "    analyzed: nyc; canonical rules: top.rules:1" in explained.stdout
    assert "    EQUIVALENT: televis  (leaf.rules:1)" in explained.stdout
    assert "    EQUIVALENT: notebook  (sub/mid.rules:2)" in explained.stdout


def test_rules_check_exit_status_and_strict(tmp_path, monkeypatch):
    clean = rules_check(tmp_path, monkeypatch, {"top.rules": "nyc -> new york; tv => television"})
    assert (clean.returncode, clean.stdout) == (0, "1 file, 2 rules: 0 errors, 0 warnings, 0 hints\n")
    assert run("rules", "check", "--strict", "top.rules").returncode == 0

    write(tmp_path, {"top.rules": "tv => television; tvs => televisions"})
    assert run("rules", "check", "top.rules").returncode == 0
    strict = run("rules", "check", "--strict", "top.rules")
    assert strict.returncode == 1
    assert strict.stdout.splitlines()[-1] == "1 file, 2 rules: 0 errors, 1 warning, 0 hints"

    write(tmp_path, {"top.rules": "nyc -> new york;\nthe -> a"})
    error = run("rules", "check", "top.rules")
    assert error.returncode == 1
    assert lines_with(error.stdout, "error:")[0].startswith("top.rules:2: error: EMPTY_MATCH_TERMS: rule 1")


def test_rules_check_json_is_parsed_back(tmp_path, monkeypatch):
    result = rules_check(tmp_path, monkeypatch, NESTED, "--json", "--strict")
    report = json.loads(result.stdout)
    assert result.returncode == report["status"] == 1
    assert (report["errors"], report["warnings"], report["hints"]) == (0, 1, 0)
    (checked,) = report["rule_sets"]
    assert checked["files"] == ["top.rules"]
    assert checked["loaded"] and checked["load_errors"] == []
    assert [(pathlib.Path(r["file"]).name, r["line"], r["match"], r["kind"]) for r in checked["rules"]] == [
        ("top.rules", 1, "nyc", "CANONICAL"), ("mid.rules", 2, "laptop", "EQUIVALENT"),
        ("leaf.rules", 1, "tv", "EQUIVALENT"), ("leaf.rules", 4, "TVs", "EQUIVALENT")]
    assert [len(r["include_chain"]) for r in checked["rules"]] == [0, 1, 2, 2]
    assert [(i["code"], i["rule_indices"]) for i in checked["issues"]] == [("DUPLICATE_ALTERNATIVE_RULE", [2, 3])]
    assert [(pathlib.Path(r["file"]).name, r["line"]) for r in checked["issues"][0]["rules"]] == [
        ("leaf.rules", 1), ("leaf.rules", 4)]


def test_query_json_is_parsed_back(tmp_path, monkeypatch):
    write(tmp_path, NESTED)
    monkeypatch.chdir(tmp_path)
    plain = json.loads(run("query", "--rules", "top.rules", "--json", '+nyc -"tv"').stdout)
    assert plain == [{"query": '+nyc -"tv"', "clauses": [
        {"occur": "MUST", "text": "nyc", "quoted": False, "terms": ["new", "york"], "alternatives": []},
        {"occur": "MUST_NOT", "text": "tv", "quoted": True, "terms": ["tv"],
         "alternatives": [{"kind": "EQUIVALENT", "terms": ["televis"]}]}]}]
    explained = json.loads(run("query", "--rules", "top.rules", "--json", "--explain", "tv").stdout)
    (clause,) = explained[0]["clauses"]
    assert clause["analyzed_terms"] == ["tv"] and clause["canonical_rules"] == []
    rule = clause["alternatives"][0]["rule"]
    assert (rule["index"], pathlib.Path(rule["file"]).name, rule["line"], rule["statement"]) == (
        2, "leaf.rules", 1, "tv => television")


@pytest.mark.parametrize(
    "files, location, message",
    [
        ({"top.rules": "a -> b;\n\n  include gone.rules;\nc -> d"},
         "top.rules:3", "failed to open rewrite file: {dir}/gone.rules (No such file or directory)"),
        ({"top.rules": "nyc -> ny;\ninclude sub/mid.rules", "sub/mid.rules": "x => y;\n\nbroken;"},
         "sub/mid.rules:3", "invalid rewrite statement: broken"),
        ({"top.rules": "include a.rules", "a.rules": "\ninclude top.rules"},
         "a.rules:2", "cyclic rewrite include detected for file: {dir}/top.rules"),
    ],
)
def test_load_errors_exit_2_located_at_their_line(tmp_path, monkeypatch, files, location, message):
    result = rules_check(tmp_path, monkeypatch, files)
    assert result.returncode == 2
    expected = f"{location}: error: {message.format(dir=tmp_path)}"
    assert result.stdout.splitlines()[0] == expected
    assert result.stdout.splitlines()[-1].endswith("; 1 file could not be loaded")
    report = json.loads(run("rules", "check", "--json", "top.rules").stdout)
    assert report["status"] == 2 and report["rule_sets"][0]["load_errors"][0]["line"] == int(location.split(":")[1])
    # query reports the same load error as one line on stderr.
    failed = run("query", "--rules", "top.rules", "x")
    assert (failed.returncode, failed.stderr) == (2, expected + "\n")


HINTS = [
    ("missing-semicolon", {"top.rules": "tv => television\nlaptop => notebook;"}, 1),
    ("comment-cuts-word", {"top.rules": "x => y;\nc# => csharp\nd => e;"}, 2),
    ("operator-in-rewrite", {"top.rules": "a -> b;\nx => y => z;"}, 2),
    ("include-as-rule", {"top.rules": "x -> y;\ninclude => z;", "=> z": "q -> r"}, 2),
    ("byte-order-mark", {"top.rules": b"\xef\xbb\xbfnyc -> new york;"}, 1),
    ("alternative-never-fires", {"top.rules": "nyc -> new york;\nnyc => big apple;"}, 2),
    ("cycle-through-conflict", {"top.rules": "x -> y;\ny -> x;\ny -> z;"}, 1),
    ("same-analyzed-match", {"top.rules": "c++ => cplusplus;\nc ~> see;"}, 1),
]


@pytest.mark.parametrize("name, files, line", HINTS, ids=[hint[0] for hint in HINTS])
def test_each_hint_on_a_small_fixture(tmp_path, monkeypatch, name, files, line):
    result = rules_check(tmp_path, monkeypatch, files)
    hints = lines_with(result.stdout, ": hint: ")
    assert [h.split(": hint: ")[1].split(":")[0] for h in hints] == [name], result.stdout
    assert hints[0].startswith(f"top.rules:{line}: hint: {name}: ")
    # Hints never change the exit status: it follows the validator's errors alone.
    errors = lines_with(result.stdout, ": error: ")
    assert result.returncode == (1 if errors else 0)


def test_no_hint_on_a_clean_file_with_every_construct(tmp_path, monkeypatch):
    files = {
        "top.rules": "# comment; with => operators -> inside\nnyc -> new york city;  # trailing note\n"
                     "wi-fi -> wifi;\nlaptop =>\n  notebook;\ninclude \"sub/more rules.txt\"\n;include-> x;\n",
        "sub/more rules.txt": "tv => television;\r\ncellphone ~> mobile phone;\r\n",
    }
    result = rules_check(tmp_path, monkeypatch, files, "--strict")
    assert result.returncode == 0, result.stdout
    assert result.stdout == "1 file, 6 rules: 0 errors, 0 warnings, 0 hints\n"


@pytest.mark.parametrize(
    "files, error, hint",
    [
        ({"top.rules": b"\xef\xbb\xbfinclude other.rules;", "other.rules": "a -> b"},
         "top.rules:1: error: invalid rewrite statement: \ufeffinclude other.rules", "byte-order-mark"),
        ({"top.rules": "x -> y;\ninclude => z;"}, "top.rules:2: error: failed to open rewrite file: {dir}/=> z (No such file or directory)",
         "include-as-rule"),
        ({"top.rules": "include other.rules\ntv => television;", "other.rules": "a -> b"},
         "top.rules:1: error: failed to open rewrite file: {dir}/other.rules\\ntv => television (No such file or "
         "directory)", "missing-semicolon"),
    ],
)
def test_hints_explain_load_errors_too(tmp_path, monkeypatch, files, error, hint):
    result = rules_check(tmp_path, monkeypatch, files)
    assert result.returncode == 2
    assert result.stdout.splitlines()[0] == error.format(dir=tmp_path)
    assert [line.split(": hint: ")[1].split(":")[0] for line in lines_with(result.stdout, ": hint: ")] == [hint]
