"""Times ``korvanta rules eval`` on a made-up corpus of 100,000 documents and 200 queries.

Writes into OUTPUT_DIR a corpus (one document per line, words drawn from a vocabulary of
made-up words by a Zipf law, so that a few are frequent and most are rare), an old rule file
of 120 rules and a new one that changes 30 of them (ten turned from => into ~>, which sends
the engine the same expression, ten removed, ten added), 200 queries and TREC judgements for
150 of them, then indexes the corpus and times the command. Seeded: every run makes the same
files.

Usage: .venv/bin/python bench/rules_eval_bench.py OUTPUT_DIR [DOCUMENTS]
"""

from __future__ import annotations

import itertools
import os
import pathlib
import random
import shutil
import subprocess
import sys
import time

SEED = 34
SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "pe", "su", "da", "fo", "gi", "ho", "ju", "ba"]


def vocabulary(rng: random.Random, size: int) -> list[str]:
    words: dict[str, None] = {}
    while len(words) < size:
        words["".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))] = None
    return list(words)


def main() -> int:
    output = pathlib.Path(sys.argv[1])
    documents = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    output.mkdir(parents=True, exist_ok=True)
    rng = random.Random(SEED)
    words = vocabulary(rng, 6000)
    cumulative = list(itertools.accumulate(1 / (rank + 1) for rank in range(len(words))))
    postings: dict[str, set[int]] = {}
    with open(output / "corpus.txt", "w", encoding="utf-8") as corpus:
        for line in range(1, documents + 1):
            text = rng.choices(words, cum_weights=cumulative, k=rng.randint(6, 18))
            corpus.write(" ".join(text) + "\n")
            for word in text:
                postings.setdefault(word, set()).add(line)
    middle = words[40:3000]
    pairs = [(a, b) for a, b in zip(rng.sample(middle, 120), rng.sample(middle, 120)) if a != b]
    old_rules = [f"{a} => {b};" for a, b in pairs[:80]] + [f"{a} ~> {b};" for a, b in pairs[80:]]
    new_rules = list(old_rules)
    for index in range(10):
        new_rules[index] = new_rules[index].replace("=>", "~>")  # the same expression
    del new_rules[10:20]
    added = [(a, b) for a, b in zip(rng.sample(middle, 10), rng.sample(middle, 10)) if a != b]
    new_rules += [f"{a} => {b};" for a, b in added]
    (output / "old.rules").write_text("".join(rule + "\n" for rule in old_rules))
    (output / "new.rules").write_text("".join(rule + "\n" for rule in new_rules))
    synonyms: dict[str, set[str]] = {}
    for a, b in pairs + added:
        synonyms.setdefault(a, set()).add(b)
    # Half the queries hold a word some rule rewrites, so that the rule change reaches them.
    ruled = [a for a, _ in pairs + added]
    queries = []
    for number in range(200):
        first = rng.choice(ruled) if number % 2 == 0 else rng.choice(middle)
        queries.append([first] + rng.sample(middle, rng.randint(0, 2)))
    with open(output / "queries.tsv", "w", encoding="utf-8") as file:
        for number, query in enumerate(queries, start=1):
            file.write(f"q{number}\t{' '.join(query)}\n")
    with open(output / "judgements.qrels", "w", encoding="utf-8") as file:
        for number, query in enumerate(queries[:150], start=1):
            intent = set(query) | {s for word in query for s in synonyms.get(word, ())}
            counts: dict[int, int] = {}
            for word in intent:
                for line in postings.get(word, ()):
                    counts[line] = counts.get(line, 0) + 1
            judged = sorted(counts, key=lambda line: (-counts[line], line))[:40]
            for line in judged:
                file.write(f"q{number} 0 corpus.txt:{line} {min(2, counts[line])}\n")
            for line in rng.sample(range(1, documents + 1), 5):
                if line not in counts:
                    file.write(f"q{number} 0 corpus.txt:{line} 0\n")
    korvanta = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent)) or "korvanta"
    (output / "corpus.db").unlink(missing_ok=True)
    started = time.perf_counter()
    subprocess.run([korvanta, "index", "corpus.db", "corpus.txt"], cwd=output, check=True)
    indexed = time.perf_counter() - started
    started = time.perf_counter()
    result = subprocess.run([korvanta, "rules", "eval", "old.rules", "new.rules", "--queries", "queries.tsv",
                             "--judgements", "judgements.qrels", "--index", "corpus.db", "--json"],
                            cwd=output, capture_output=True, text=True)
    evaluated = time.perf_counter() - started
    (output / "report.json").write_text(result.stdout)
    if result.returncode not in (0, 1):
        print(result.stderr, file=sys.stderr)
        return result.returncode
    text = subprocess.run([korvanta, "rules", "eval", "old.rules", "new.rules", "--queries", "queries.tsv",
                           "--judgements", "judgements.qrels", "--index", "corpus.db"],
                          cwd=output, capture_output=True, text=True).stdout
    (output / "report.txt").write_text(text)
    load = os.getloadavg()[0]
    print(f"{documents} documents, 200 queries (150 judged): index {indexed:.1f} s, rules eval {evaluated:.1f} s "
          f"(load average {load:.1f}); report in {output}/report.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
