"""KORVANTA_REFERENCE=1 turns every fast path, table and cache off for the process (the term
lists' own decoding included); the results must not change. Each mode runs in its own
interpreter, since the variable is read once per process."""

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


def run(reference: bool) -> list[Any]:
    env = dict(os.environ)
    env.pop("KORVANTA_REFERENCE", None)
    if reference:
        env["KORVANTA_REFERENCE"] = "1"
    result = subprocess.run([sys.executable, "-c", SCRIPT], input=json.dumps(TEXTS), capture_output=True,
                            text=True, env=env, timeout=120, check=True)
    rows: list[Any] = json.loads(result.stdout)
    return rows


def test_reference_mode_gives_the_same_results() -> None:
    default = run(reference=False)
    assert default == run(reference=True)
    # Not vacuous: a stop word after its possessive goes, and the exclusion is kept unstemmed.
    assert ["cat", "toi", "john", "running"] == default[0][1]
