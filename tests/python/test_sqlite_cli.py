"""The search commands (korvanta index, search and rules diff) run through the installed tool."""

import json
import pathlib
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

from korvanta import sqlite

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))

CORPUS = """\
The abuse of power in New York
cheap hotels near the big apple

Café culture in Zürich: naïve résumés
an abus is a bus
"""


def run(*arguments, cwd=None):
    return subprocess.run([KORVANTA, *arguments], capture_output=True, text=True, timeout=300, cwd=cwd)


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "corpus.txt").write_text(CORPUS)
    (tmp_path / "old.rules").write_text("nyc => new york;\n")
    (tmp_path / "new.rules").write_text("nyc => new york;\n# the city's nickname\nnyc => big apple;\n")
    (tmp_path / "broken.rules").write_text("nyc => new york;\nnot a rule;\n")
    (tmp_path / "queries.txt").write_text("nyc\n\n# a comment line\nabuse\n+nyc +hotels\n")
    return tmp_path


def search_json(*arguments):
    result = run("search", *arguments, "--json")
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_index_then_search_with_file_line_and_snippet(workspace):
    result = run("index", "docs.db", "corpus.txt", "corpus.txt")
    assert (result.returncode, result.stdout) == (0, "added 4 documents from 2 files to docs.db (4 documents in all)\n")
    found = search_json("docs.db", "résumé CAFE")
    assert set(found) == {"query", "match", "hits"}
    assert found["match"] == '("=résumé") OR ("=cafe")'
    assert [(hit["file"], hit["line"], hit["snippet"]) for hit in found["hits"]] == [
        ("corpus.txt", 4, "Café culture in Zürich: naïve [résumés]")]
    assert set(found["hits"][0]) >= {"rowid", "file", "line", "score", "snippet"}


def test_the_analyzer_options_are_recorded_and_reused_by_search(workspace):
    assert run("index", "folded.db", "corpus.txt", "--ascii-folding").returncode == 0
    # No flag at search time: the folding recorded in the database applies to the query too.
    assert [hit["line"] for hit in search_json("folded.db", "cafe")["hits"]] == [4]
    refused = run("index", "folded.db", "corpus.txt")
    assert refused.returncode == 2
    assert "other analyzer options" in refused.stderr
    assert run("index", "folded.db", "corpus.txt", "--rebuild").returncode == 0
    assert search_json("folded.db", "cafe")["hits"] == []


def test_per_file_documents_and_running_again_adds_nothing(workspace):
    (workspace / "second.txt").write_text("a second file about hotels\n")
    for _ in range(2):
        assert run("index", "files.db", "corpus.txt", "second.txt", "second.txt", "--per-file").returncode == 0
    hits = search_json("files.db", "hotels")["hits"]
    assert sorted((hit["file"], hit["line"]) for hit in hits) == [("corpus.txt", 1), ("second.txt", 1)]


def test_a_rule_makes_a_document_findable_and_rules_diff_reports_it(workspace):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    assert search_json("docs.db", "+nyc +hotels", "--rules", "old.rules")["hits"] == []
    found = search_json("docs.db", "+nyc +hotels", "--rules", "new.rules")
    assert [hit["line"] for hit in found["hits"]] == [2]

    explained = run("search", "docs.db", "+nyc +hotels", "--rules", "new.rules", "--explain")
    assert "clause 1 (nyc) by alternative 2 [big appl] from new.rules:3" in explained.stdout
    # A should clause beside a must clause does not narrow the match, yet --explain shows it.
    beside = run("search", "docs.db", "+nyc cheap", "--rules", "new.rules", "--explain", "--json")
    hits = {hit["line"]: hit for hit in json.loads(beside.stdout)["hits"]}
    assert sorted(hits) == [1, 2]
    matched = [(m["clause"], m["alternative"], m["terms"], m["rule"]) for m in hits[2]["matched"]]
    assert matched == [(0, 1, ["big", "appl"], str(workspace / "new.rules") + ":3"), (1, -1, ["cheap"], None)]

    diff = run("rules", "diff", "old.rules", "new.rules", "--queries", "queries.txt", "--index", "docs.db", "--json")
    assert diff.returncode == 1, diff.stderr
    report = json.loads(diff.stdout)
    assert [entry["query"] for entry in report["changed"]] == ["nyc", "+nyc +hotels"]
    plus = report["changed"][1]
    assert [hit["line"] for hit in plus["gained"]] == [2] and plus["lost"] == []
    assert plus["clauses"][0]["after"]["alternatives"][1] == {"kind": "EQUIVALENT", "terms": ["big", "appl"],
                                                              "rule": "new.rules:3"}
    assert report["summary"] == {"queries": 3, "changed": 2, "gained": 2, "lost": 0}

    text = run("rules", "diff", "old.rules", "new.rules", "--queries", "queries.txt", "--index", "docs.db")
    assert text.stdout.splitlines()[-1] == "2 of 3 queries analyze differently; top 10 hits gained 2, lost 0"
    assert "  hits gained: corpus.txt:2" in text.stdout


@pytest.mark.parametrize("old, new, status, output", [
    ("old.rules", "old.rules", 0, "0 of 3 queries analyze differently\n"),
    ("new.rules", "old.rules", 1, None),
])
def test_rules_diff_exit_status(workspace, old, new, status, output):
    result = run("rules", "diff", old, new, "--queries", "queries.txt")
    assert result.returncode == status, result.stderr
    if output is not None:
        assert result.stdout == output


def test_a_rule_file_that_does_not_load_exits_2_with_its_location(workspace):
    for arguments in (["rules", "diff", "old.rules", "broken.rules", "--queries", "queries.txt"],
                      ["search", "docs.db", "nyc", "--rules", "broken.rules"]):
        run("index", "docs.db", "corpus.txt")
        result = run(*arguments)
        assert result.returncode == 2
        assert "broken.rules:2" in result.stderr and "invalid rewrite statement: not a rule" in result.stderr
        assert len(result.stderr.splitlines()) == 1


@pytest.mark.parametrize("arguments, message", [
    (["search", "missing.db", "x"], "cannot open missing.db"),
    (["search", "plain.db", "x"], "holds no korvanta index"),
    (["index", "docs.db", "missing.txt"], "cannot read missing.txt"),
    (["index", "docs.db", "corpus.txt", "--batch-size", "0"], "--batch-size must be at least 1"),
])
def test_errors_are_one_line(workspace, arguments, message):
    sqlite3.connect(workspace / "plain.db").close()
    result = run(*arguments)
    assert result.returncode == 2
    assert message in result.stderr and len(result.stderr.splitlines()) == 1


def committed_lines(path):
    """The progress the indexer committed, read without the extension."""
    try:
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5) as db:
            rows = db.execute("SELECT done FROM korvanta_progress").fetchall()
    except sqlite3.OperationalError:  # not made yet, or locked for a moment
        return 0
    return rows[0][0] if rows else 0


# A kill stops the process wherever it is; Ctrl-C lets the tool roll back its open batch and say so.
@pytest.mark.parametrize("stop, status", [(signal.SIGKILL, -signal.SIGKILL), (signal.SIGINT, 130)])
def test_an_index_run_stopped_midway_resumes_without_duplicates(workspace, stop, status):
    lines = 200_000
    words = ["hotel", "apple", "river", "power", "culture", "abuse", "café", "naïve"]
    (workspace / "big.txt").write_text("".join(f"{words[i % 8]} line {i} {words[i * 7 % 8]}\n" for i in range(lines)))
    # The run gets SIGINT's default action, as from a terminal, even when this test runs in a
    # background job, whose commands inherit SIGINT ignored (and then rightly ignore Ctrl-C).
    process = subprocess.Popen([KORVANTA, "index", "big.db", "big.txt", "--batch-size", "200"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 120
        while committed_lines(workspace / "big.db") < 2_000 and time.monotonic() < deadline:
            time.sleep(0.005)
        process.send_signal(stop)
    finally:
        _, errors = process.communicate(timeout=120)
    assert process.returncode == status, f"the run was not stopped midway ({errors!r}): give it more lines"
    with sqlite.connect(workspace / "big.db") as db:
        done = db.execute("SELECT done FROM korvanta_progress")[0][0]
    if stop == signal.SIGINT:
        assert errors == (f"korvanta: error: interrupted: {done} documents of this run are committed to big.db; "
                          "run the same command again to resume\n")
    with sqlite.connect(workspace / "big.db") as db:
        assert 2_000 <= done < lines
        # Every committed batch is there, and nothing of the one the kill cut short.
        assert db.execute("SELECT count(*), max(line) FROM documents") == [(done, done)]
        db.execute("INSERT INTO documents(documents, rank) VALUES ('integrity-check', 1)")

    resumed = run("index", "big.db", "big.txt")
    assert resumed.returncode == 0, resumed.stderr
    assert resumed.stdout.startswith(f"added {lines - done} documents")
    with sqlite.connect(workspace / "big.db") as db:
        assert db.execute("SELECT count(*), count(DISTINCT line), min(line), max(line) FROM documents") == [
            (lines, lines, 1, lines)]
        db.execute("INSERT INTO documents(documents, rank) VALUES ('integrity-check', 1)")
        hits = db.execute("SELECT line FROM documents WHERE documents MATCH korvanta_match('\"line 12345\"')")
        assert hits == [(12346,)]


@pytest.mark.parametrize("command", [["index"], ["search"], ["rules", "diff"]])
def test_every_search_command_has_help(command):
    result = run(*command, "--help")
    assert result.returncode == 0 and result.stdout.startswith("usage: korvanta " + " ".join(command))


def test_index_waits_for_a_reader_instead_of_failing(workspace):
    (workspace / "first.txt").write_text("hotel one\n")
    (workspace / "second.txt").write_text("river two\n")
    assert run("index", "shared.db", "first.txt").returncode == 0
    # A reader in the middle of a transaction holds the database's shared lock.
    reader = sqlite3.connect(workspace / "shared.db", isolation_level=None)
    reader.execute("BEGIN")
    assert reader.execute("SELECT done FROM korvanta_progress").fetchall() == [(1,)]
    process = subprocess.Popen([KORVANTA, "index", "shared.db", "second.txt"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    time.sleep(1.0)
    reader.execute("COMMIT")
    reader.close()
    _, errors = process.communicate(timeout=120)
    assert process.returncode == 0, errors
    with sqlite.connect(workspace / "shared.db") as db:
        assert db.execute("SELECT count(*) FROM documents") == [(2,)]
