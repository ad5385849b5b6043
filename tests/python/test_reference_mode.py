"""KORVANTA_REFERENCE=1 turns every fast path, table and cache off for the process (the term
lists' own decoding included), KORVANTA_REFERENCE=name,name the named ones; the results must
not change, and korvanta.fast_paths() and `korvanta doctor` say which are active and why not.
Each setting runs in its own interpreter, since the variable is read once per process."""

import json
import os
import subprocess
import sys
from typing import Any

SCRIPT = r"""
import json, sys, _korvanta
texts = json.loads(sys.stdin.read())
out = []
for folding in (False, True):
    options = _korvanta.EnglishAnalyzerOptions()
    options.ascii_folding = folding
    options.stem_exclusion_set = {"Running", "caf\u00e9s"}
    analyzer = _korvanta.EnglishAnalyzer(options)
    for text in texts:
        tokens = [(t.text, t.start_offset, t.end_offset, t.position, t.position_increment, t.keyword)
                  for t in analyzer.analyze(text)]
        out.append([tokens, analyzer.analyze_terms(text), analyzer.normalize(text)])
print(json.dumps(out))
"""

TEXTS = [
    "The Cats' toys, John's and IT'S running",
    "foo:bar a:b:c 12:30 __init__ x_y",
    "Caf\u00e9 CAF\u00c9S na\u00efve Stra\u00dfe \ufb01nal John\u2019s \uff34\uff28\uff25",
    "\u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 \u65e5\u672c \U0001f600 Vi\u1ec7t",
    "x" * 300 + " " + "caf\u00e9" * 80,
]


STATUS_SCRIPT = r"""
import dataclasses, json, korvanta
print(json.dumps([dataclasses.asdict(path) for path in korvanta.fast_paths()]))
"""


def environment(reference: str | None) -> dict[str, str]:
    env = dict(os.environ)
    env.pop("KORVANTA_REFERENCE", None)
    if reference is not None:
        env["KORVANTA_REFERENCE"] = reference
    return env


def run(reference: str | None, script: str = SCRIPT) -> Any:
    result = subprocess.run([sys.executable, "-c", script], input=json.dumps(TEXTS), capture_output=True,
                            text=True, env=environment(reference), timeout=120, check=True)
    return json.loads(result.stdout)


def test_every_fast_path_off_alone_or_together_gives_the_same_results() -> None:
    default = run(None)
    names = [path["name"] for path in run(None, STATUS_SCRIPT)]
    for reference in ["1", *names]:
        assert run(reference) == default, reference
    # Not vacuous: a stop word after its possessive goes, and the exclusion is kept unstemmed.
    assert ["cat", "toi", "john", "running"] == default[0][1]


# (KORVANTA_REFERENCE, the fast paths then off with the reason, or "all" for every one)
STATUS_CASES = [
    (None, {}),
    ("0", {}),
    ("fold_table, term_cache", {"fold_table": "turned off by KORVANTA_REFERENCE=fold_table, term_cache",
                                "term_cache": "turned off by KORVANTA_REFERENCE=fold_table, term_cache"}),
    # The term cache runs inside the fused runner: idle when that is off.
    ("fused_runner", {"fused_runner": "turned off by KORVANTA_REFERENCE=fused_runner",
                      "term_cache": "runs inside fused_runner, which is off"}),
    ("1", "all"),
]


def test_fast_paths_say_which_are_off_and_why() -> None:
    for reference, expected in STATUS_CASES:
        statuses = run(reference, STATUS_SCRIPT)
        assert len(statuses) >= 9 and all(path["description"] for path in statuses)
        for path in statuses:
            # The ASCII segmenter may step aside on an ICU whose word rules it does not follow.
            if path["name"] == "ascii_segmenter" and path["reason"].startswith("ICU"):
                continue
            if expected == "all":
                assert not path["active"] and path["reason"] == "turned off by KORVANTA_REFERENCE=1", path
            else:
                assert path["active"] == (path["name"] not in expected), (reference, path)
                assert path["reason"] == expected.get(path["name"], ""), (reference, path)


def test_an_unknown_name_turns_every_fast_path_off_and_is_reported() -> None:
    env = environment("fold_table,fold-tables")
    statuses = run("fold_table,fold-tables", STATUS_SCRIPT)
    assert not any(path["active"] for path in statuses)
    assert {path["reason"] for path in statuses} == {
        "KORVANTA_REFERENCE names no fast path 'fold-tables', so every fast path is off"}
    doctor = subprocess.run([sys.executable, "-m", "korvanta", "doctor", "--json"], capture_output=True, text=True,
                            env=env, timeout=120)
    assert doctor.returncode == 1
    assert not any(path["active"] for path in json.loads(doctor.stdout)["fast_paths"])
    assert doctor.stderr.startswith("korvanta: warning: KORVANTA_REFERENCE names no fast path 'fold-tables'")
    # Every other command warns too, and still does its work.
    analyze = subprocess.run([sys.executable, "-m", "korvanta", "analyze", "--json", "Running cats"],
                             capture_output=True, text=True, env=env, timeout=120)
    assert analyze.returncode == 0 and [token["text"] for token in json.loads(analyze.stdout)] == ["run", "cat"]
    assert analyze.stderr.count("korvanta: warning: KORVANTA_REFERENCE names no fast path") == 1


def test_doctor_lists_the_fast_paths() -> None:
    doctor = subprocess.run([sys.executable, "-m", "korvanta", "doctor"], capture_output=True, text=True,
                            env=environment("fold_table"), timeout=120)
    assert doctor.returncode == 0, doctor.stderr
    lines = doctor.stdout.splitlines()
    assert lines[0].startswith("korvanta ")
    assert any(line.startswith("fold_table") and "off: turned off by KORVANTA_REFERENCE=fold_table" in line
               for line in lines)
    assert any(line.split()[:2] == ["term_cache", "active"] for line in lines)
