"""The search commands on a PostgreSQL target: end to end through the command line, resumable
adding, one writer at a time, and the same hits as the SQLite backend."""

import concurrent.futures
import json
import pathlib
import shutil
import subprocess
import sys
import time
import uuid

import psycopg
import pytest
from psycopg import sql
from psycopg.conninfo import conninfo_to_dict

from korvanta import search as seam
from korvanta.search.documents import Source
from korvanta.settings import AnalyzerSettings

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))

CORPUS = ("The hotel in New York was cheap\n"
          "C++ compilers and hotels\n"
          "\n"
          "A cheap motel near NYC\n"
          "O'Neil's river cruise at night\n"
          "an old hotel by the river, café included\n")
RULES = "nyc => new york;\nmotel => hotel;\n"


def run(*arguments, cwd):
    return subprocess.run([KORVANTA, *arguments], capture_output=True, text=True, timeout=300, cwd=cwd)


@pytest.fixture
def target(server_dsn):
    """A fresh database, as a postgresql:// address with its socket directory; dropped after."""
    name = "korvanta_search_" + uuid.uuid4().hex[:12]
    with psycopg.connect(server_dsn, autocommit=True) as db:
        db.execute(sql.SQL("CREATE DATABASE {}").format(sql.Identifier(name)))
    parts = conninfo_to_dict(server_dsn)
    yield f"postgresql://{parts['user']}@/{name}?host={parts['host']}"
    with psycopg.connect(server_dsn, autocommit=True) as db:
        db.execute(sql.SQL("DROP DATABASE {} WITH (FORCE)").format(sql.Identifier(name)))


@pytest.fixture
def workspace(tmp_path):
    (tmp_path / "corpus.txt").write_text(CORPUS)
    (tmp_path / "rules.txt").write_text(RULES)
    return tmp_path


def test_index_search_explain_and_resume_through_the_commands(target, workspace):
    # A fresh database has no extension: searching says so, indexing creates it.
    missing = run("search", target, "hotel", cwd=workspace)
    assert (missing.returncode, missing.stderr.count("\n")) == (2, 1)
    assert "korvanta extension is not created" in missing.stderr

    first = run("index", "--batch-size", "2", target, "corpus.txt", cwd=workspace)
    assert first.returncode == 0, first.stderr
    # Again, by another path to the same file: nothing is added twice.
    again = run("index", target, str(workspace / "corpus.txt"), cwd=workspace.parent)
    assert again.returncode == 0, again.stderr
    assert "added 0 documents" in again.stdout and "(5 documents in all)" in again.stdout

    result = run("search", target, "cheap hotel nyc", "--rules", "rules.txt", "--explain", "--json", cwd=workspace)
    assert result.returncode == 0, result.stderr
    answer = json.loads(result.stdout)
    assert answer["match"] == "'cheap' | 'hotel' | 'nyc' | 'new' <-> 'york'"
    hits = {hit["id"]: hit for hit in answer["hits"]}
    assert set(hits) == {"corpus.txt:1", "corpus.txt:2", "corpus.txt:4", "corpus.txt:6"}
    assert hits["corpus.txt:1"]["snippet"] == "The [hotel] in [New] [York] was [cheap]"
    by_rule = [(match["clause_text"], match["terms"], match["rule"]) for match in hits["corpus.txt:1"]["matched"]]
    assert by_rule == [("cheap", ["cheap"], None), ("hotel", ["hotel"], None),
                       ("nyc", ["new", "york"], f"{workspace / 'rules.txt'}:1")]
    assert [match["clause_text"] for match in hits["corpus.txt:4"]["matched"]] == ["cheap", "nyc"]
    # ts_rank: the document matching three clauses ranks first; lower scores are better hits.
    assert answer["hits"][0]["id"] == "corpus.txt:1"
    scores = [hit["score"] for hit in answer["hits"]]
    assert scores == sorted(scores) and scores[0] < 0


def test_rules_diff_shows_hits_gained_on_the_index(target, workspace):
    assert run("index", target, "corpus.txt", cwd=workspace).returncode == 0
    (workspace / "old.txt").write_text("")
    (workspace / "queries.txt").write_text("nyc\nriver\n")
    result = run("rules", "diff", "old.txt", "rules.txt", "--queries", "queries.txt", "--index", target, "--json",
                 cwd=workspace)
    assert result.returncode == 1, result.stderr
    report = json.loads(result.stdout)
    assert [entry["query"] for entry in report["changed"]] == ["nyc"]
    assert [hit["id"] for hit in report["changed"][0]["gained"]] == ["corpus.txt:1"]
    assert (report["summary"]["gained"], report["summary"]["lost"]) == (1, 0)


def test_rules_eval_judges_a_rule_change_on_the_index(target, workspace):
    # Judgements name documents by the ids the backend gives; "nyc" finds line 1 ("New York")
    # only with the rule, so the new rule set gains nDCG and the command passes its guard.
    assert run("index", target, "corpus.txt", cwd=workspace).returncode == 0
    (workspace / "old.txt").write_text("")
    (workspace / "queries.tsv").write_text("q1\tnyc\nq2\triver\n")
    (workspace / "judgements.qrels").write_text("q1 0 corpus.txt:1 2\nq2 0 corpus.txt:5 1\n")
    result = run("rules", "eval", "old.txt", "rules.txt", "--queries", "queries.tsv", "--judgements",
                 "judgements.qrels", "--index", target, "--fail-on", "ndcg@10:0.01", "--json", cwd=workspace)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    by_id = {entry["id"]: entry for entry in report["queries"]}
    assert by_id["q1"]["metrics"]["ndcg@10"]["before"] < by_id["q1"]["metrics"]["ndcg@10"]["after"]
    assert "corpus.txt:1" in by_id["q1"]["after"]["top"] and "corpus.txt:1" not in by_id["q1"]["before"]["top"]
    assert by_id["q2"]["status"] != "changed"


def test_an_interrupted_add_resumes_without_duplicates(target, workspace):
    source = Source.of(str(workspace / "corpus.txt"))
    stopped = seam.IndexReport()

    def interrupt_after_the_second_document(_):
        if stopped.documents >= 2:
            raise KeyboardInterrupt

    with seam.open_index(target, create=True) as index:
        with pytest.raises(KeyboardInterrupt):
            index.add([source], batch_size=1, progress=interrupt_after_the_second_document, report=stopped)
        assert index.count() == stopped.documents == 2
    with seam.open_index(target, create=True) as index:
        assert index.add([source]).documents == 3
        rows = index.db.execute("SELECT line FROM korvanta_documents ORDER BY line")
    assert [line for (line,) in rows] == [1, 2, 4, 5, 6]


def test_one_writer_at_a_time_and_settings_are_kept(target, workspace):
    folding = AnalyzerSettings(ascii_folding=True)
    with seam.open_index(target, create=True, settings=folding):
        with pytest.raises(seam.IndexBusy, match="is being indexed by server process"):
            seam.open_index(target, create=True, settings=folding)
        # A waiting writer waits for the first to end, longer than its busy timeout.
        waited = concurrent.futures.ThreadPoolExecutor(1).submit(
            lambda: seam.open_index(target, create=True, settings=folding, wait=True, busy_timeout=0.2).close())
        time.sleep(1)
        assert not waited.done()
    waited.result(timeout=60)
    with pytest.raises(seam.SettingsMismatch):
        seam.open_index(target, create=True)
    with seam.open_index(target) as index:
        assert index.settings == folding
        assert index.search("café").match == "'cafe'"  # the query goes through the folding dictionary
    # Rebuilt with the default options, the index's own dictionary goes with its tables.
    with seam.open_index(target, create=True, rebuild=True) as index:
        index.add([Source.of(str(workspace / "corpus.txt"))])
        assert [hit.id for hit in index.search("café").hits] == [f"{workspace / 'corpus.txt'}:6"]
        assert index.db.execute("SELECT count(*) FROM pg_ts_dict WHERE dictname = 'korvanta_index'") == [(0,)]


@pytest.mark.parametrize("settings", [
    AnalyzerSettings(),
    # Options that need the index's own dictionary, a quote in a value included.
    AnalyzerSettings(ascii_folding=True, stemming=False, stop_words=frozenset({"o'neil's", "near"}),
                     use_default_stop_words=False),
], ids=["default", "own-dictionary"])
def test_the_same_documents_match_as_in_sqlite(target, workspace, settings):
    # Which documents match is the analysis and the rules, the same in both engines; the order
    # is not (bm25 against ts_rank), so the hits are compared as sets over all of them, each with
    # what its explanation says matched it.
    queries = ["hotel", "cheap hotel nyc", "new york", '"river cruise"', "hotel -cheap", "cafe", "c++", "o'neil's",
               "the"]  # a stop word with the default options: no terms, no hits
    sources = [Source.of(str(workspace / "corpus.txt"))]
    found = {}
    for name in (target, str(workspace / "docs.db")):
        with seam.open_index(name, create=True, settings=settings) as index:
            index.add(sources)
        with seam.open_index(name) as index:
            rules = str(workspace / "rules.txt")
            found[name] = [(sorted((hit.id, hit.matched) for hit in index.search(query, rules=rules, limit=100,
                                                                                  explain=True).hits),
                            index.match_count(query, rules=rules)) for query in queries]
    assert found[target] == found[str(workspace / "docs.db")]
    assert any(ids for ids, _ in found[target])


def test_records_keep_their_ids_and_a_changed_file_is_replaced_on_update(target, workspace):
    records = workspace / "docs.jsonl"
    records.write_text('{"doc": "d1", "body": "river cruise"}\n{"doc": "d2", "body": "old hotel"}\n')
    source = Source.of(str(records), text_field="body", id_field="doc")
    with seam.open_index(target, create=True) as index:
        index.add([source])
        # An id already in the index is refused before anything is written.
        (workspace / "more.jsonl").write_text('{"doc": "d3", "body": "castle"}\n{"doc": "d1", "body": "x"}\n')
        with pytest.raises(seam.DuplicateId, match=r"more.jsonl:2: duplicate id 'd1' \(already indexed from "):
            index.add([Source.of(str(workspace / "more.jsonl"), text_field="body", id_field="doc")])
        assert index.count() == 2

        records.write_text('{"doc": "d1", "body": "river barge"}\n{"doc": "d4", "body": "castle hotel"}\n')
        kept = index.add([source])
        assert (kept.changed_files, kept.documents, index.count()) == ([str(records)], 0, 2)
        replaced = index.add([source], update=True)
        assert (replaced.updated_files, replaced.documents) == ([str(records)], 2)
        assert sorted(hit.id for hit in index.search("hotel").hits) == ["d4"]
        assert [hit.id for hit in index.search("cruise").hits] == []


@pytest.mark.parametrize("marks", [("[", "]"), ('<b class="x">', "</b>"), ("\ue000", "\ue001"), ("a, b", "=c")])
def test_highlight_marks_are_taken_as_given(target, workspace, marks):
    with seam.open_index(target, create=True) as index:
        index.add([Source.of(str(workspace / "corpus.txt"))])
        hit, = index.search("nyc", highlight=marks).hits
    assert hit.snippet == f"A cheap motel near {marks[0]}NYC{marks[1]}"
