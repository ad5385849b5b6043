"""The search index behind korvanta index and search: one writer beside readers, resume by
file identity, documents with ids, one-line messages, and damaged index files."""

import hashlib
import json
import pathlib
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

from korvanta import search as seam
from korvanta import sqlite
from korvanta.search.fts5 import connection

try:
    import psycopg  # noqa: F401 - only whether the PostgreSQL driver is there
    HAVE_PSYCOPG = True
except ImportError:
    HAVE_PSYCOPG = False
NEEDS_PSYCOPG = "PostgreSQL targets need psycopg: pip install 'korvanta[postgresql]'"

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))

CORPUS = "cheap hotel in the city\nriver cruise at night\n\nan old hotel by the river\n"


def run(*arguments, cwd=None):
    return subprocess.run([KORVANTA, *arguments], capture_output=True, text=True, timeout=300, cwd=cwd)


def documents_of(db_path):
    """(file, line, id) of every document, read without the extension (FTS5 tables' content is
    a plain table; a line of text has no id of its own, it is FILE:LINE)."""
    with sqlite3.connect(db_path) as db:
        return sorted(db.execute("SELECT c1, c2, coalesce(c3, c1 || ':' || c2) FROM documents_content").fetchall())


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "corpus.txt").write_text(CORPUS)
    return tmp_path


# --- Readers beside a writer, and one writer at a time --------------------------------------

def start_index(*arguments):
    return subprocess.Popen([KORVANTA, "index", *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def wait_for_documents(db_path, at_least, process):
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=5) as db:
                if db.execute("SELECT count(*) FROM documents_content").fetchone()[0] >= at_least:
                    return
        except sqlite3.OperationalError:  # not made yet
            pass
        time.sleep(0.01)
    pytest.fail("the index run ended before it could be watched: give it more lines")


def test_searches_and_a_second_writer_during_an_index_run(workspace):
    lines = 300_000
    words = ["hotel", "apple", "river", "power", "culture", "abuse", "café", "naïve"]
    (workspace / "big.txt").write_text("".join(f"{words[i % 8]} line {i} {words[i * 7 % 8]}\n" for i in range(lines)))
    first = start_index("big.db", "big.txt", "--batch-size", "200")
    try:
        wait_for_documents(workspace / "big.db", 1_000, first)
        # A second writer is refused at once, naming the database and the process that writes.
        refused = run("index", "big.db", "big.txt")
        waiting = start_index("big.db", "./big.txt", "--wait")
        searches = []
        while first.poll() is None or len(searches) < 3:
            searches.append(run("search", "big.db", "hotel river", "--limit", "3", "--json"))
    finally:
        first.communicate(timeout=300)
    assert first.returncode == 0
    assert (refused.returncode, refused.stdout) == (2, "")
    assert refused.stderr == (f"korvanta: error: big.db is being indexed by process {first.pid}; run again when "
                              "it ends, or with --wait to wait for it\n")
    # Every search during the run succeeded, on the documents committed so far.
    assert [result.returncode for result in searches] == [0] * len(searches), searches[0].stderr
    assert all(json.loads(result.stdout)["hits"] for result in searches)
    # The waiting writer ran after the first and found the same file already done.
    out, errors = waiting.communicate(timeout=300)
    assert waiting.returncode == 0, errors
    assert out.startswith(f"added 0 documents from 1 files to big.db ({lines} documents in all)")
    rows = documents_of(workspace / "big.db")
    assert len(rows) == len(set(rows)) == lines


def test_the_index_is_in_wal_mode(workspace):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    with sqlite3.connect(workspace / "docs.db") as db:
        assert db.execute("PRAGMA journal_mode").fetchone() == ("wal",)


def test_the_busy_timeout_is_set_before_the_extension_reads_the_database(workspace, monkeypatch):
    # A writer holds the database's write lock; opening it (which loads the extension and
    # reads the database) must wait for the lock rather than fail.
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    writer = sqlite3.connect(workspace / "docs.db", isolation_level=None)
    writer.execute("PRAGMA journal_mode = DELETE")
    writer.execute("BEGIN EXCLUSIVE")
    process = subprocess.Popen([KORVANTA, "search", "docs.db", "hotel"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    time.sleep(1.5)
    writer.execute("COMMIT")
    writer.close()
    out, errors = process.communicate(timeout=120)
    assert process.returncode == 0, errors
    assert "hotel" in out


# --- Resume by file identity ------------------------------------------------------------------

def test_the_same_file_by_another_path_is_not_added_again(workspace):
    (workspace / "sub").mkdir()
    (workspace / "link.txt").symlink_to(workspace / "corpus.txt")
    assert run("index", "docs.db", "corpus.txt").stdout.startswith("added 3 documents")
    for spelling, cwd in [("./corpus.txt", workspace), (str(workspace / "corpus.txt"), workspace),
                          ("../corpus.txt", workspace / "sub"), ("link.txt", workspace),
                          ("sub/../corpus.txt", workspace)]:
        database = "../docs.db" if cwd != workspace else "docs.db"
        result = run("index", database, spelling, cwd=cwd)
        assert (result.returncode, result.stderr) == (0, ""), spelling
        assert result.stdout.startswith("added 0 documents"), spelling
    # The documents keep the name the file was first indexed by.
    assert documents_of(workspace / "docs.db") == [("corpus.txt", 1, "corpus.txt:1"), ("corpus.txt", 2, "corpus.txt:2"),
                                                   ("corpus.txt", 4, "corpus.txt:4")]


def test_an_interrupted_run_resumes_by_another_path(workspace):
    (workspace / "big.txt").write_text("".join(f"hotel line {i}\n" for i in range(100_000)))
    process = subprocess.Popen([KORVANTA, "index", "big.db", "big.txt", "--batch-size", "100"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    wait_for_documents(workspace / "big.db", 1_000, process)
    process.send_signal(signal.SIGINT)
    _, errors = process.communicate(timeout=120)
    committed = len(documents_of(workspace / "big.db"))
    assert process.returncode == 130
    assert errors == (f"korvanta: error: interrupted: {committed} documents of this run are committed to big.db; "
                      "run the same command again to resume\n")
    resumed = run("index", "big.db", str(workspace / "big.txt"))
    assert resumed.stdout.startswith(f"added {100_000 - committed} documents"), resumed.stderr
    rows = documents_of(workspace / "big.db")
    assert len(rows) == len(set(rows)) == 100_000


def test_a_changed_file_is_reported_and_replaced_on_update(workspace):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    (workspace / "corpus.txt").write_text("cheap hotel in the city\na new line about castles\n")
    left = run("index", "docs.db", "./corpus.txt")
    assert left.returncode == 1
    assert left.stderr == ("korvanta: warning: ./corpus.txt changed since it was indexed; its documents are as "
                           "they were (--update replaces them)\n")
    assert len(documents_of(workspace / "docs.db")) == 3
    updated = run("index", "docs.db", "corpus.txt", "--update", "--json")
    assert updated.returncode == 0, updated.stderr
    summary = json.loads(updated.stdout)
    assert (summary["added"], summary["documents"], summary["updated_files"]) == (2, 2, ["corpus.txt"])
    assert documents_of(workspace / "docs.db") == [("corpus.txt", 1, "corpus.txt:1"), ("corpus.txt", 2, "corpus.txt:2")]
    hits = json.loads(run("search", "docs.db", "castle cruise", "--json").stdout)["hits"]
    assert [hit["id"] for hit in hits] == ["corpus.txt:2"]


# --- Documents with ids -----------------------------------------------------------------------

RECORD_FILES = {
    "docs.jsonl": '{"doc": "d1", "body": "cheap hotel in the city"}\n\n{"doc": 7, "body": "river cruise", "x": 1}\n',
    "docs.csv": 'doc,body\nc1,"a hotel, with a comma"\nc2,"a two-line\nriver text"\nc3,castle\n',
    "docs.tsv": "body\tdoc\nold hotel\tt1\n",
}


def test_records_are_indexed_with_their_ids(workspace):
    for name, text in RECORD_FILES.items():
        (workspace / name).write_text(text)
    result = run("index", "docs.db", *RECORD_FILES, "corpus.txt", "--id-field", "doc", "--text-field", "body")
    assert result.returncode == 0, result.stderr
    assert documents_of(workspace / "docs.db") == [
        ("corpus.txt", 1, "corpus.txt:1"), ("corpus.txt", 2, "corpus.txt:2"), ("corpus.txt", 4, "corpus.txt:4"),
        ("docs.csv", 2, "c1"), ("docs.csv", 3, "c2"), ("docs.csv", 5, "c3"),
        ("docs.jsonl", 1, "d1"), ("docs.jsonl", 3, "7"), ("docs.tsv", 2, "t1")]
    found = json.loads(run("search", "docs.db", "river", "--json").stdout)["hits"]
    assert sorted(hit["id"] for hit in found) == ["7", "c2", "corpus.txt:2", "corpus.txt:4"]
    shown = run("search", "docs.db", "castle")
    assert shown.stdout.splitlines()[1].split()[:2] == ["1.", "c3"]


@pytest.mark.parametrize("files, message", [
    # Duplicates are found before anything is written: in one file, across files, against the index.
    ({"a.jsonl": '{"id": "x", "t": "one"}\n{"id": "x", "t": "two"}\n'},
     "a.jsonl:2: duplicate id 'x' (also at a.jsonl:1); nothing was written"),
    ({"a.jsonl": '{"id": "x", "t": "one"}\n', "b.csv": "id,t\nx,two\n"},
     "b.csv:2: duplicate id 'x' (also at a.jsonl:1); nothing was written"),
    ({"a.jsonl": '{"id": "d1", "t": "one"}\n'},
     "a.jsonl:1: duplicate id 'd1' (already indexed from first.jsonl:1); nothing was written"),
    # Bad records say where.
    ({"a.jsonl": '{"id": "y", "t": "one"}\n[1]\n'}, "a.jsonl:2: not a JSON object"),
    ({"a.jsonl": '{"id": "y", "t": "one"}\n{"id": "z"\n'}, "a.jsonl:2: not JSON: Expecting ',' delimiter"),
    ({"a.jsonl": '{"id": "y"}\n'}, 'a.jsonl:1: no field "t"'),
    ({"a.jsonl": '{"id": true, "t": "one"}\n'}, 'a.jsonl:1: field "id" is not a non-empty string or an integer'),
    ({"a.csv": "name,t\nq,one\n"}, 'a.csv:1: no column "id" (columns: name, t)'),
])
def test_bad_records_are_refused_before_anything_is_written(workspace, files, message):
    (workspace / "first.jsonl").write_text('{"id": "d1", "t": "first"}\n')
    assert run("index", "docs.db", "first.jsonl", "--id-field", "id", "--text-field", "t").returncode == 0
    for name, text in files.items():
        (workspace / name).write_text(text)
    result = run("index", "docs.db", *files, "--id-field", "id", "--text-field", "t")
    assert (result.returncode, result.stderr) == (2, f"korvanta: error: {message}\n")
    assert documents_of(workspace / "docs.db") == [("first.jsonl", 1, "d1")]


def test_records_need_both_fields(workspace):
    (workspace / "a.jsonl").write_text('{"id": "y", "t": "one"}\n')
    result = run("index", "docs.db", "a.jsonl", "--text-field", "t")
    assert result.stderr == "korvanta: error: a.jsonl: jsonl records need --text-field NAME and --id-field NAME\n"
    assert not (workspace / "docs.db").exists()


# --- One line per failure -------------------------------------------------------------------

@pytest.mark.parametrize("arguments, message", [
    (["index", "docs.db", "adir"], "cannot read adir: is a directory"),
    (["index", "docs.db", "missing.txt"], "cannot read missing.txt: no such file"),
    (["index", "adir", "corpus.txt"], "cannot open adir: is a directory"),
    (["search", "adir", "x"], "cannot open adir: is a directory"),
    (["search", "missing.db", "x"], "cannot open missing.db: no such file"),
])
def test_failures_are_one_line_with_the_path(workspace, arguments, message):
    (workspace / "adir").mkdir()
    result = run(*arguments)
    assert (result.returncode, result.stderr) == (2, f"korvanta: error: {message}\n")


@pytest.mark.parametrize("command", [["search", "{}", "x"], ["index", "{}", "corpus.txt"]])
@pytest.mark.parametrize("target", ["postgresql://user:secret@/db?host=/nonexistent-korvanta",
                                    "postgresql://user@/db?password=secret&host=/nonexistent-korvanta"])
def test_an_unreachable_server_is_one_line_without_the_password(workspace, command, target):
    # No server listens in a directory that does not exist: the connection fails at once.
    result = run(*[word.format(target) for word in command])
    assert result.returncode == 2
    assert "secret" not in result.stderr
    if HAVE_PSYCOPG:
        assert result.stderr.startswith(
            "korvanta: error: cannot connect to postgresql://user@/db?host=/nonexistent-korvanta: ")
    else:  # an interpreter without the driver (the distribution's, in the system-sqlite stage)
        assert result.stderr == f"korvanta: error: {NEEDS_PSYCOPG}\n"
    assert result.stderr.count("\n") == 1 and "secret" not in result.stderr


def test_a_query_may_start_with_a_must_not_clause(workspace):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    for arguments, lines in [(["-river hotel"], [1]), (["-river", "--limit", "5"], []),
                             (["--limit", "5", "docs.db", "-city"], []), (["hotel -river"], [1])]:
        if arguments[0] != "--limit":
            arguments = ["docs.db", *arguments]
        result = run("search", *arguments, "--json")
        assert result.returncode == 0, (arguments, result.stderr)
        assert [hit["line"] for hit in json.loads(result.stdout)["hits"]] == lines, arguments
    mistyped = run("search", "docs.db", "hotel", "--limt", "5")
    assert mistyped.returncode == 2 and "unrecognized arguments: --limt" in mistyped.stderr


def test_a_locked_database_is_named_with_how_to_resume(workspace):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    (workspace / "more.txt").write_text("more hotels\n")
    holder = sqlite3.connect(workspace / "docs.db", isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    try:
        result = run("index", "docs.db", "more.txt", "--busy-timeout", "0.5")
    finally:
        holder.close()
    assert result.returncode == 2
    assert result.stderr == ("korvanta: error: docs.db is locked by another connection (waited 0.5 s); 0 documents "
                             "of this run are committed: run the same command again to resume\n")


def test_a_missing_driver_is_one_line_saying_what_to_install(monkeypatch):
    monkeypatch.setitem(sys.modules, "apsw", None)
    with pytest.raises(connection.DatabaseError, match=r"cannot load extensions and APSW is not installed: "
                                                       r"pip install apsw$"):
        connection.connect(":memory:", backend="apsw")


# --- Damaged index files ----------------------------------------------------------------------

def flip(data, old, new):
    assert data.count(old) == 1
    return data.replace(old, new)


def sql(*statements):
    def damage(path):
        with sqlite3.connect(path) as db:
            for statement in statements:
                db.execute(statement)
    return damage


def raw(change):
    def damage(path):
        path.write_bytes(change(path.read_bytes()))
    return damage


REBUILD = "rebuild it: korvanta index --rebuild docs.db FILE..."
DAMAGED = "docs.db: the index's stored settings are damaged; " + REBUILD
# Text of another shape than the settings, under its own (so matching) checksum.
LIST_CHECKSUM = hashlib.sha256(b"[]").hexdigest()


# damage, the message of search (and of index, which refuses too unless it may make the index
# there), and whether --rebuild mends it.
@pytest.mark.parametrize("damage, message, index_refuses, rebuilds", [
    # One byte of the stored settings flipped in the file, in a name and in values.
    (raw(lambda data: flip(data, b'"stemming": true', b'"stemminf": true')), DAMAGED, True, True),
    (raw(lambda data: flip(data, b'"ascii_folding": false', b'"ascii_folding": falsf')), DAMAGED, True, True),
    (raw(lambda data: flip(data, b'"lowercase": true', b'"lowercase": truE')), DAMAGED, True, True),
    (raw(lambda data: flip(data, b'"per_file": false', b'"per_file": fals\x00')), DAMAGED, True, True),
    # Settings rewritten in SQL.
    (sql(f"UPDATE korvanta_settings SET settings = '[]', checksum = '{LIST_CHECKSUM}'"), DAMAGED, True, True),
    (sql("UPDATE korvanta_settings SET settings = x'00ff'"), DAMAGED, True, True),
    (sql("DELETE FROM korvanta_settings"), DAMAGED, True, True),
    (sql("INSERT INTO korvanta_settings SELECT * FROM korvanta_settings"), DAMAGED, True, True),
    # Missing tables.
    (sql("DROP TABLE korvanta_settings"), "docs.db: the index is missing its table korvanta_settings; " + REBUILD,
     True, True),
    (sql("DROP TABLE korvanta_progress"), "docs.db: the index is missing its table korvanta_progress; " + REBUILD,
     True, True),
    # An index of an earlier layout.
    (sql("DROP TABLE korvanta_settings", "CREATE TABLE korvanta_settings(name TEXT, value TEXT)"),
     "docs.db was made by an earlier korvanta; " + REBUILD, True, True),
    # Not a database at all, or not any more.
    (raw(lambda data: b"garbage " * 512), "docs.db: file is not a database", True, False),
    (raw(lambda data: b""), "docs.db holds no korvanta index (make one with korvanta index)", False, False),
    (raw(lambda data: data[:100]), "docs.db: ", True, False),
    (raw(lambda data: data[:len(data) // 2]), "docs.db: ", True, False),
    (raw(lambda data: data[:4096] + b"\xff" * 4096 + data[8192:]), "docs.db: ", True, False),
])
def test_a_damaged_index_gives_one_line(workspace, damage, message, index_refuses, rebuilds):
    assert run("index", "docs.db", "corpus.txt").returncode == 0
    damage(workspace / "docs.db")
    commands = [["search", "docs.db", "hotel"]] + ([["index", "docs.db", "corpus.txt"]] if index_refuses else [])
    for arguments in commands:
        result = run(*arguments)
        assert result.returncode == 2, (arguments, result.stdout)
        assert result.stderr.startswith(f"korvanta: error: {message}") and result.stderr.count("\n") == 1, arguments
        assert "internal error" not in result.stderr and "Traceback" not in result.stderr
    if rebuilds:
        rebuilt = run("index", "docs.db", "corpus.txt", "--rebuild")
        assert rebuilt.returncode == 0, rebuilt.stderr
        assert [hit["line"] for hit in json.loads(run("search", "docs.db", "hotel", "--json").stdout)["hits"]] == [1, 4]


def test_a_writer_that_skips_the_lock_still_cannot_duplicate(tmp_path):
    # korvanta.sqlite's functions take no lock: a second writer runs in the middle of the first.
    (tmp_path / "big.txt").write_text("".join(f"hotel line {i}\n" for i in range(50)))
    path = str(tmp_path / "big.txt")
    with sqlite.connect(tmp_path / "docs.db") as first, sqlite.connect(tmp_path / "docs.db") as second:
        read = []

        def meanwhile(size):
            read.append(size)
            if len(read) == 15:  # the first batch of 10 is committed, the second is being read
                assert sqlite.index(second, [path], batch_size=10).documents == 40

        with pytest.raises(seam.IndexBusy, match="another process added .*big.txt at the same time"):
            sqlite.index(first, [path], batch_size=10, progress=meanwhile)
        rows = first.execute("SELECT line FROM documents ORDER BY line")
    assert rows == [(line,) for line in range(1, 51)]


def test_the_seam_picks_the_backend_from_the_target(tmp_path):
    (tmp_path / "c.txt").write_text(CORPUS)
    with seam.open_index(tmp_path / "docs.db", create=True) as index:
        assert type(index).__module__ == "korvanta.search.fts5"
        index.add([seam.documents.Source.of(str(tmp_path / "c.txt"))])
        assert (index.count(), index.match_count("hotel"), len(index.search("hotel", limit=1).hits)) == (3, 2, 1)
    expected = "^cannot connect to postgres://u@/d" if HAVE_PSYCOPG else re.escape(NEEDS_PSYCOPG)
    with pytest.raises(seam.SearchError, match=expected):
        seam.open_index("postgres://u:pw@/d?host=/nonexistent-korvanta")
