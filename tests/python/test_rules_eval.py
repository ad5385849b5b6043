"""korvanta rules eval: its measures against trec_eval's, and the command on a small index."""

import json
import os
import pathlib
import random
import shutil
import subprocess
import sys

import pytest
import pytrec_eval

from korvanta.evaluation import measures
from korvanta.evaluation.inputs import InputError, parse_judgements, parse_queries

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))

TREC_EVAL = {"ndcg@10": "ndcg_cut_10", "p@10": "P_10", "mrr": "recip_rank", "recall@5": "recall_5"}


def trec_order(ranked):
    # trec_eval ranks by score, then by document id, both descending.
    return [doc for doc, _ in sorted(ranked, key=lambda item: (item[1], item[0]), reverse=True)]


def random_case(rng):
    documents = [f"d{n}" for n in range(30)]
    judgements, run = {}, {}
    for q in range(25):
        qid = f"q{q}"
        judged = rng.sample(documents, rng.randint(0, 12))
        if q % 7 != 6:  # some queries have no judgements at all
            judgements[qid] = {doc: rng.choice([0, 0, 1, 2, 3]) for doc in judged}
        if q % 5 == 4:
            run[qid] = []  # found nothing
        else:
            # Few distinct scores, so that many documents tie.
            run[qid] = [(doc, float(rng.randint(0, 4))) for doc in rng.sample(documents, rng.randint(1, 20))]
    return judgements, run


def test_the_measures_agree_with_trec_eval_on_random_runs_with_ties_and_empty_queries():
    seed = int(os.environ.get("KORVANTA_SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    for _ in range(20):
        judgements, run = random_case(rng)
        ours = measures.evaluate(judgements, run, k=5)
        assert set(ours) == set(judgements), seed
        evaluator = pytrec_eval.RelevanceEvaluator(judgements, {"ndcg_cut.10", "P.10", "recip_rank", "recall.5"})
        theirs = evaluator.evaluate({qid: dict(ranked) for qid, ranked in run.items() if ranked})
        for qid, values in ours.items():
            for name, measure in TREC_EVAL.items():
                # trec_eval -c: a judged query that retrieved nothing counts as 0.
                expected = theirs.get(qid, {}).get(measure, 0.0)
                assert values[name] == pytest.approx(expected, abs=1e-4), (seed, qid, name)
            top = trec_order(run.get(qid, []))[:5]
            coverage = sum(doc in judgements[qid] for doc in top) / len(top) if top else 0.0
            assert values["coverage@5"] == pytest.approx(coverage, abs=1e-4), (seed, qid)
        means = measures.mean(ours, list(TREC_EVAL))
        for name in TREC_EVAL:
            assert means[name] == pytest.approx(sum(v[name] for v in ours.values()) / len(ours))


@pytest.mark.parametrize("before, after, expected", [
    # The same list, lists with nothing in common, and two empty lists.
    ("abc", "abc", 1.0),
    ("abc", "xyz", 0.0),
    ("", "", 1.0),
    ("", "ab", 0.0),
    # A swap at the top: overlap 0 at depth 1, 2 at depth 2: (1-p)/p * p^2 + p^2.
    ("ab", "ba", 0.1 / 0.9 * 0.81 + 0.81),
    # A list that ended: the missing second place agrees with nothing.
    ("a", "ab", 0.1 / 0.9 * (0.9 + 0.5 * 0.81) + 0.5 * 0.81),
])
def test_rank_biased_overlap(before, after, expected):
    assert measures.rank_biased_overlap(list(before), list(after)) == pytest.approx(expected)
    assert measures.rank_biased_overlap(list(after), list(before)) == pytest.approx(expected)


@pytest.mark.parametrize("text, expected", [
    ("q1 0 a.txt:1 2\nq1 0 a.txt:2 0\n# comment\n\nq2 Q0 b.txt:3 -1\n", {"q1": {"a.txt:1": 2, "a.txt:2": 0},
                                                                      "q2": {"b.txt:3": -1}}),
    ('query,docid,rating\n"cheap, quiet hotel",a.txt:1,3\ntv,b.txt:2,1\n', {"cheap, quiet hotel": {"a.txt:1": 3},
                                                                          "tv": {"b.txt:2": 1}}),
])
def test_judgements_in_either_form(text, expected):
    assert parse_judgements(text, "j") == expected


def test_queries_as_text_or_tsv_and_repeated_ids_refused():
    assert [(q.id, q.text) for q in parse_queries("tv\n# no\nq7\tcheap hotel\n", "q")] == [
        ("tv", "tv"), ("q7", "cheap hotel")]
    with pytest.raises(InputError) as caught:
        parse_queries("q1\ttv\nq1\tlaptop\n", "q.tsv")
    assert str(caught.value) == "q.tsv:2: query id 'q1' was given on line 1 already"


DOCUMENTS = """\
The television in our room was small.
Our tv was broken on arrival.
A notebook computer was stolen from the lobby.
The laptop bag was lost.
Nothing about either of them here.
"""

QUERIES = "q1\ttv\nq2\tlaptop\nq3\tlobby\n"
QRELS = "q1 0 docs.txt:1 2\nq1 0 docs.txt:2 1\nq2 0 docs.txt:3 2\nq2 0 docs.txt:4 1\n"
BETTER = "tv => television;\nlaptop => notebook computer;\n"


@pytest.fixture(scope="module")
def workspace(tmp_path_factory):
    path = tmp_path_factory.mktemp("eval")
    (path / "docs.txt").write_text(DOCUMENTS)
    files = {"none.rules": "# no rules yet\n", "better.rules": BETTER,
             "equivalent.rules": "tv => television;\n", "expansion.rules": "tv ~> television;\n",
             "queries.tsv": QUERIES, "judgements.qrels": QRELS,
             "bad.qrels": "q1 0 docs.txt:1 2\nq1 docs.txt:2 1\nq2 0 docs.txt:3 high\n"}
    for name, text in files.items():
        (path / name).write_text(text)
    indexed = subprocess.run([KORVANTA, "index", "docs.db", "docs.txt"], cwd=path, capture_output=True, text=True)
    assert indexed.returncode == 0, indexed.stderr
    return path


def run_eval(workspace, *arguments):
    return subprocess.run([KORVANTA, "rules", "eval", *arguments, "--index", "docs.db", "--queries", "queries.tsv"],
                          cwd=workspace, capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("old, new, judgements, status, changed, same_expression, stderr", [
    # "=>" to "~>" changes the kind of alternative but not what the engine is sent: shown, not counted.
    ("equivalent.rules", "expansion.rules", "judgements.qrels", 0, 0, 1, ""),
    # Taking the synonyms away loses relevant documents: nDCG@10 drops and the guard trips.
    ("better.rules", "none.rules", "judgements.qrels", 1, 2, 0, ""),
    # Adding them finds the judged documents: nothing drops.
    ("none.rules", "better.rules", "judgements.qrels", 0, 2, 0, ""),
    # Every bad judgement line is reported where it is, and nothing is evaluated.
    ("none.rules", "better.rules", "bad.qrels", 2, None, None,
     "bad.qrels:2: error: expected 'qid 0 docid grade', found 3 fields\n"
     "bad.qrels:3: error: the grade must be a whole number, not 'high'\n"),
    # A rule file that cannot be loaded is named, with the loader's reason.
    ("none.rules", "missing.rules", "judgements.qrels", 2, None, None,
     "missing.rules: error: failed to open rewrite file: {root}/missing.rules (No such file or directory)\n"),
])
def test_eval_cases(workspace, old, new, judgements, status, changed, same_expression, stderr):
    result = run_eval(workspace, old, new, "--judgements", judgements, "--fail-on", "ndcg@10:0.01", "--json")
    assert (result.returncode, result.stderr) == (status, stderr.format(root=workspace))
    if status == 2:
        assert result.stdout == ""
        return
    report = json.loads(result.stdout)
    summary = report["summary"]
    assert (summary["changed"], summary["same_expression"]) == (changed, same_expression)
    ndcg = summary["mean"]["ndcg@10"]
    assert ndcg["delta"] == pytest.approx(ndcg["after"] - ndcg["before"])
    assert (ndcg["delta"] < -0.01) == (status == 1)
    assert report["status"] == status


def test_report_names_rules_queries_and_what_moved(workspace):
    result = run_eval(workspace, "none.rules", "better.rules", "--judgements", "judgements.qrels", "--json", "-k", "3",
                      "--run", "side-")
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    by_id = {entry["id"]: entry for entry in report["queries"]}
    tv = by_id["q1"]
    assert tv["rules"] == ["better.rules:1"] and tv["status"] == "changed"
    assert (tv["before"]["total"], tv["after"]["total"]) == (1, 2)
    assert tv["before"]["top"] == ["docs.txt:2"] and sorted(tv["after"]["top"]) == ["docs.txt:1", "docs.txt:2"]
    assert {m["id"]: (m["before"], m["after"]) for m in tv["moved"]}["docs.txt:1"] == (None, tv["after"]["top"].index(
        "docs.txt:1") + 1)
    assert tv["metrics"]["recall@3"] == {"before": 0.5, "after": 1.0, "delta": 0.5}
    # A query without judgements is compared by overlap only.
    lobby = by_id["q3"]
    assert (lobby["judged"], lobby["overlap"], lobby["rbo"]) == (False, 1.0, 1.0) and "metrics" not in lobby
    assert [change["change"] for change in report["rule_changes"]] == ["added", "added"]
    assert report["untouched_rules"] == []
    # The run files give trec_eval the engine's order: it computes the same numbers.
    qrels = parse_judgements(QRELS, "qrels")
    for side, name in (("before", "old"), ("after", "new")):
        run = {}
        for line in (workspace / f"side-{name}.run").read_text().splitlines():
            qid, _, doc, _, score, tag = line.split()
            assert tag == name
            run.setdefault(qid, {})[doc] = float(score)
        theirs = pytrec_eval.RelevanceEvaluator(qrels, {"ndcg_cut.10"}).evaluate(run)
        for qid in ("q1", "q2"):
            assert by_id[qid]["metrics"]["ndcg@10"][side] == pytest.approx(theirs[qid]["ndcg_cut_10"], abs=1e-4)


def test_judgements_of_queries_not_asked_are_pointed_out(workspace):
    (workspace / "stray.qrels").write_text(QRELS + "q9 0 docs.txt:5 1\n")
    result = run_eval(workspace, "none.rules", "better.rules", "--judgements", "stray.qrels")
    assert result.returncode == 0
    assert result.stderr == "korvanta: warning: 1 judged query is not in queries.tsv, for example 'q9'\n"
    assert "mean over 2 judged queries:" in result.stdout


def test_changed_rules_no_query_touched_and_bad_options(workspace):
    (workspace / "more.rules").write_text(BETTER + "hostel => hotel;\n")
    result = run_eval(workspace, "better.rules", "more.rules", "--judgements", "judgements.qrels", "--json")
    report = json.loads(result.stdout)
    assert [(c["change"], c["new"], c["queries"]) for c in report["untouched_rules"]] == [
        ("added", "more.rules:3", [])]
    result = run_eval(workspace, "none.rules", "better.rules", "--judgements", "judgements.qrels",
                      "--fail-on", "map:0.1")
    assert result.returncode == 2 and "unknown measure 'map'" in result.stderr
    result = run_eval(workspace, "none.rules", "better.rules", "--judgements", "judgements.qrels",
                      "--fail-on", "ndcg@10")
    assert result.returncode == 2 and "MEASURE:DROP" in result.stderr
