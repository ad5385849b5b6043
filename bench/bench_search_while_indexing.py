"""Search latency on an index while ``korvanta index`` writes to it, beside the latency on the
same index at rest.

Indexes the first half of a corpus of generated lines, then starts ``korvanta index`` on the
second half in another process and, while it writes, runs queries through the search seam on one
open index (as a server would); then runs the same queries again with no writer. Reports the
median and 99th percentile of each, how many searches ran during the write and that none failed.
The index is in WAL mode, so a reader sees the last committed batch and does not wait.

    .venv/bin/python bench/bench_search_while_indexing.py [--lines 200000]
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from korvanta import search

# A vocabulary of made-up words drawn with Zipf-like weights, so that a query of two words
# from the commoner ones matches a few hundred documents, as real queries do, not half the index.
_LETTERS = "abcdefghijklmnoprstuvwy"
WORDS = ["".join(random.Random(n).choice(_LETTERS) for _ in range(6)) for n in range(5000)]
WEIGHTS = [1 / (rank + 1) for rank in range(len(WORDS))]


def corpus(path: Path, lines: int, seed: int) -> None:
    generator = random.Random(seed)
    with path.open("w") as out:
        for number in range(lines):
            out.write(" ".join(generator.choices(WORDS, WEIGHTS, k=12)) + f" line {number}\n")


def percentile(values: list[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=200_000, help="lines in each half of the corpus")
    arguments = parser.parse_args()
    korvanta = shutil.which("korvanta", path=str(Path(sys.executable).parent))
    assert korvanta is not None
    generator = random.Random(7)
    queries = [" ".join(generator.sample(WORDS[20:500], 2)) for _ in range(200)]
    with tempfile.TemporaryDirectory() as work:
        first, second, database = Path(work, "first.txt"), Path(work, "second.txt"), os.path.join(work, "bench.db")
        corpus(first, arguments.lines, 1)
        corpus(second, arguments.lines, 2)
        subprocess.run([korvanta, "index", database, str(first)], check=True, stdout=subprocess.DEVNULL)
        during: list[float] = []
        failures = 0
        with search.open_index(database) as index:
            writer = subprocess.Popen([korvanta, "index", database, str(second)], stdout=subprocess.DEVNULL)
            started = time.perf_counter()
            while writer.poll() is None:
                query = queries[len(during) % len(queries)]
                begin = time.perf_counter()
                try:
                    index.search(query, limit=10)
                except search.SearchError:
                    failures += 1
                during.append(time.perf_counter() - begin)
            write_seconds = time.perf_counter() - started
            assert writer.returncode == 0
            at_rest = []
            for query in (queries * (1 + len(during) // len(queries)))[:max(len(during), len(queries))]:
                begin = time.perf_counter()
                index.search(query, limit=10)
                at_rest.append(time.perf_counter() - begin)
    load = os.getloadavg()[0]
    print(f"index run of {arguments.lines:,} lines beside {arguments.lines:,} indexed: {write_seconds:.1f} s; "
          f"load average {load:.2f}")
    for name, values in (("during the index run", during), ("at rest", at_rest)):
        print(f"{name:22s} {len(values):6d} searches  median {statistics.median(values) * 1e3:7.2f} ms  "
              f"p99 {percentile(values, 0.99) * 1e3:7.2f} ms")
    print(f"failed searches during the run: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
