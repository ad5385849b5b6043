"""Bad input and bad flags for every command, through the installed entry points.

Whatever the command line holds, the tool answers with a result or with one line on standard
error and status 2: never a traceback, never an "internal error". Bytes that are not UTF-8
are read as U+FFFD by every command, wherever they come from (an argument, standard input, a
file), so each such row is checked against the same command given U+FFFD itself.
"""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

BIN = pathlib.Path(sys.executable).parent
ENTRY_POINTS = {"korvanta": [shutil.which("korvanta", path=str(BIN))], "python -m": [sys.executable, "-m", "korvanta"]}

LATIN1 = b"caf\xe9 cats"  # "café cats" in Latin-1
REPLACED = "caf\ufffd cats".encode()
TRUNCATED = b"na\xc3 \xe2\x82 ok"  # a two-byte and a three-byte sequence, each cut short
TRUNCATED_REPLACED = "na\ufffd \ufffd ok".encode()


def run(entry, arguments, stdin=b"", cwd=None):
    return subprocess.run(ENTRY_POINTS[entry] + arguments, input=stdin, capture_output=True, timeout=120, cwd=cwd)


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / "latin1.txt").write_bytes(LATIN1 + b"\n" + TRUNCATED + b"\n")
    (tmp_path / "replaced.txt").write_bytes(REPLACED + b"\n" + TRUNCATED_REPLACED + b"\n")
    (tmp_path / b"caf\xe9.txt".decode(sys.getfilesystemencoding(), "surrogateescape")).write_bytes(b"cats\n")
    (tmp_path / b"caf\xe9.rules".decode(sys.getfilesystemencoding(), "surrogateescape")).write_bytes(b"nyc -> ny;\n")
    (tmp_path / "good.rules").write_bytes(b"nyc -> new york;\n")
    (tmp_path / "latin1.rules").write_bytes("café => coffee;\n".encode("latin-1"))
    (tmp_path / "queries.txt").write_bytes(b"cats\nnyc\n")
    (tmp_path / "folder").mkdir()
    indexed = run("korvanta", ["index", "docs.db", "replaced.txt"], cwd=tmp_path)
    assert indexed.returncode == 0, indexed.stderr
    return tmp_path


# Ill-formed UTF-8 is read as U+FFFD: (arguments, stdin) and the same with U+FFFD in its place.
REPLACED_ROWS = {
    "analyze argument": ((["analyze", LATIN1], b""), (["analyze", REPLACED], b"")),
    "analyze cut-short sequences": ((["analyze", "--json", TRUNCATED], b""),
                                    (["analyze", "--json", TRUNCATED_REPLACED], b"")),
    "analyze standard input": ((["analyze", "--json", "-"], LATIN1 + b"\n"), (["analyze", "--json", "-"], REPLACED + b"\n")),
    "analyze no text argument": ((["analyze"], TRUNCATED), (["analyze"], TRUNCATED_REPLACED)),
    "analyze byte offsets": ((["analyze", "--offsets", "byte", LATIN1], b""),
                             (["analyze", "--offsets", "byte", REPLACED], b"")),
    "analyze stop words": ((["analyze", "--no-use-default-stop-words", "--stop-words", b"caf\xe9", "caf\xe9 x"], b""),
                           (["analyze", "--no-use-default-stop-words", "--stop-words", "caf\ufffd", "caf\xe9 x"], b"")),
    "analyze stem exclusions": ((["analyze", "--json", "--stem-exclusion-set", b"cat\xe9s", b"cat\xe9s"], b""),
                                (["analyze", "--json", "--stem-exclusion-set", "cat\ufffds", "cat\ufffds"], b"")),
    "terms standard input": ((["terms", "--json"], LATIN1 + b"\n" + TRUNCATED),
                             (["terms", "--json"], REPLACED + b"\n" + TRUNCATED_REPLACED)),
    "terms file": ((["terms", "latin1.txt"], b""), (["terms", "replaced.txt"], b"")),
    "query": ((["query", LATIN1, TRUNCATED], b""), (["query", REPLACED, TRUNCATED_REPLACED], b"")),
    "search": ((["search", "--json", "docs.db", LATIN1], b""), (["search", "--json", "docs.db", REPLACED], b"")),
    "query json": ((["query", "--json", "--rules", "good.rules", b"+nyc \xff"], b""),
                   (["query", "--json", "--rules", "good.rules", "+nyc \ufffd"], b"")),
}


@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("case", REPLACED_ROWS.values(), ids=REPLACED_ROWS.keys())
def test_ill_formed_utf8_reads_as_replacement_characters_in_every_command(workdir, entry, case):
    (arguments, stdin), (expected_arguments, expected_stdin) = case
    result = run(entry, arguments, stdin, cwd=workdir)
    expected = run(entry, expected_arguments, expected_stdin, cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b""), result.stderr
    assert result.stdout == expected.stdout


# Every other bad command line: (arguments, stdin, status, a piece of the one line on stderr).
ERROR_ROWS = {
    # Option values: usage errors, status 2, pointing at --help.
    "negative length": (["terms", "--min-term-length", "-3"], b"x", 2, b"--help"),
    "zero length": (["terms", "--min-term-length", "0"], b"x", 2, b"greater than zero"),
    "huge length": (["terms", "--min-term-length", "99999999999999999999999"], b"x", 2, b"--help"),
    "word length": (["terms", "--min-term-length", "three"], b"x", 2, b"--help"),
    "zero jobs": (["terms", "--jobs", "0"], b"x", 2, b"--help"),
    "word jobs": (["terms", "--jobs", "many"], b"x", 2, b"--help"),
    "a process per job, too many": (["terms", "--jobs", "1000000"], b"x", 2, b"from 1 to 256"),
    "unknown policy": (["terms", "--character-policy", "LATIN"], b"x", 2, b"invalid choice"),
    "unknown offsets": (["analyze", "--offsets", "bits", "x"], b"", 2, b"invalid choice"),
    "switch given a value": (["analyze", "--stemming=yes", "x"], b"", 2, b"--help"),
    "unknown flag": (["query", "--bogus", "x"], b"", 2, b"unrecognized arguments"),
    "flag of another command": (["analyze", "--min-term-length", "2", "x"], b"", 2, b"unrecognized arguments"),
    "no query": (["query"], b"", 2, b"required"),
    "no rules command": (["rules"], b"", 2, b"required"),
    "no rule file": (["rules", "check"], b"", 2, b"required"),
    "bad rules command": (["rules", "lint", "x"], b"", 2, b"invalid choice"),
    "standard input twice": (["rules", "check", "-", "-"], b"", 2, b"only once"),
    "negative search limit": (["search", "--limit", "-1", "docs.db", "cats"], b"", 2, b"must not be negative"),
    "negative diff limit": (["rules", "diff", "--limit", "-1", "--queries", "queries.txt", "good.rules", "good.rules"],
                            b"", 2, b"must not be negative"),
    # Inputs that cannot be read: status 2, naming the input.
    "missing input file": (["terms", "missing.txt"], b"", 2, b"missing.txt"),
    "input directory": (["terms", "folder"], b"", 2, b"folder"),
    "missing rule file": (["query", "--rules", "missing.rules", "x"], b"", 2, b"missing.rules"),
    "search in a file that is not a database": (["search", "queries.txt", "cats"], b"", 2, b"file is not a database"),
    "index into a file that is not a database": (["index", "queries.txt", "replaced.txt"], b"", 2,
                                                 b"file is not a database"),
    "index into a database that cannot be made": (["index", "folder/missing/docs.db", "replaced.txt"], b"", 2,
                                                   b"folder/missing/docs.db: unable to open database file"),
    "rule directory": (["query", "--rules", "folder", "x"], b"", 2, b"Is a directory"),
    # Rules name their files as text: a rule file's path must be UTF-8.
    "rule path not UTF-8": (["query", "--rules", b"caf\xe9.rules", "nyc"], b"", 2, b"must be UTF-8"),
    "missing rule path not UTF-8": (["query", "--rules", b"gone\xe9.rules", "nyc"], b"", 2, b"must be UTF-8"),
    "checked rule path not UTF-8": (["rules", "check", b"caf\xe9.rules"], b"", 2, b"must be UTF-8"),
    # A rule file that is not UTF-8 is refused by every command that loads rules.
    "query rules not UTF-8": (["query", "--rules", "latin1.rules", "x"], b"", 2, b"latin1.rules:1:4: error: INVALID_UTF8"),
    "diffed rules not UTF-8": (["rules", "diff", "--queries", "queries.txt", "good.rules", "latin1.rules"], b"", 2,
                               b"latin1.rules:1:4: error: INVALID_UTF8"),
    "search rules not UTF-8": (["search", "--explain", "--rules", "latin1.rules", "docs.db", "cats"], b"", 2,
                               b"latin1.rules:1:4: error: INVALID_UTF8"),
}


@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("case", ERROR_ROWS.values(), ids=ERROR_ROWS.keys())
def test_bad_command_lines_are_one_line_errors(workdir, entry, case):
    arguments, stdin, status, piece = case
    result = run(entry, arguments, stdin, cwd=workdir)
    assert result.returncode == status, result.stderr
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert piece in result.stderr
    assert b"internal error" not in result.stderr and b"Traceback" not in result.stderr


# Input paths named by bytes that are not UTF-8 still name their files.
@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("arguments, output", [
    (["terms", b"caf\xe9.txt"], b"cat\n"),
    (["terms", "--json", "--per-file", b"caf\xe9.txt"], b'"terms": ["cat"]'),
])
def test_paths_that_are_not_utf8_name_their_files(workdir, entry, arguments, output):
    result = run(entry, arguments, cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b""), result.stderr
    assert output in result.stdout


def test_the_policy_is_documented_in_the_help():
    help_text = run("korvanta", ["--help"]).stdout.decode()
    assert "U+FFFD" in " ".join(help_text.split())


def test_environment_without_a_utf8_locale_gives_the_same_answers(workdir):
    # Under the C locale the interpreter decodes arguments by its own rules; the answer stays.
    environment = dict(os.environ, LC_ALL="C", LANG="C")
    for arguments, stdin in [(["analyze", "--json", LATIN1], b""), (["terms"], LATIN1)]:
        plain = subprocess.run(ENTRY_POINTS["korvanta"] + arguments, input=stdin, capture_output=True,
                               timeout=120, cwd=workdir, env=environment)
        assert (plain.returncode, plain.stderr) == (0, b"")
        assert plain.stdout == run("korvanta", arguments, stdin, cwd=workdir).stdout


@pytest.mark.parametrize("arguments", [["terms"], ["analyze", "-"], ["analyze", "--json", "-"]])
def test_a_reader_that_goes_away_ends_the_command_quietly(tmp_path, arguments):
    # As `korvanta terms big.txt | head -1`: far more output than a pipe holds, read no further.
    source = tmp_path / "input.txt"
    source.write_bytes(b"cats and dogs\n" * 50_000)
    with open(source, "rb") as stdin:
        process = subprocess.Popen(ENTRY_POINTS["korvanta"] + arguments, stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        assert process.stdout.read(16)
        process.stdout.close()
        status = process.wait(timeout=120)
    assert (status, process.stderr.read()) == (0, b"")
    process.stderr.close()
