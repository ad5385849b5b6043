"""FTS5 indexing and querying with the korvanta tokenizer beside FTS5's built-in Porter tokenizer.

Indexes the bench's English corpus (the one bench/compare_corpus.py builds, cached under
build/corpus) into an in-memory FTS5 table with tokenize = 'korvanta' and with
tokenize = 'porter unicode61', in interleaved rounds, and reports medians: documents per second,
the size of the index, and the latency (median and 99th percentile) of 1,000 queries, for
korvanta through korvanta_match without rules and with a rule file of 10,000 rules, for the
built-in tokenizer with the same query words as a plain MATCH. Each round also hashes the index's term list, so equal
hashes across rounds show the rounds did the same work.

Times are the CPU time of the thread that runs SQLite (all of FTS5's work runs on it), so that
other load on a shared machine does not count; on an idle machine they equal wall time.

    .venv/bin/python bench/bench_fts5.py                # all documents, 5 rounds
    .venv/bin/python bench/bench_fts5.py --rounds 3 --documents 20000

Needs the korvanta package with its SQLite extension installed (scripts/setup.sh) and APSW.
"""

from __future__ import annotations

import argparse
import hashlib
import random
import re
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Any

sys.path.insert(0, str(Path(__file__).resolve().parent))
import compare_corpus  # noqa: E402  (the corpus builder beside this script)

from korvanta import sqlite  # noqa: E402

TOKENIZERS = {"korvanta": "korvanta", "porter unicode61": "porter unicode61"}


def read_documents(path: Path, limit: int | None) -> list[str]:
    data = path.read_bytes()
    documents, offset = [], 0
    while offset < len(data) and (limit is None or len(documents) < limit):
        size = int.from_bytes(data[offset:offset + 4], "little")
        documents.append(data[offset + 4:offset + 4 + size].decode("utf-8", "replace"))
        offset += 4 + size
    return documents


def vocabulary(documents: list[str], size: int, seed: int) -> list[str]:
    words: dict[str, int] = {}
    for document in documents[:5000]:
        for word in re.findall(r"[a-z]{4,12}", document.lower()):
            words[word] = words.get(word, 0) + 1
    # "include" opens a statement that includes a file, so it is no rule word.
    common = sorted((w for w in words if w != "include"), key=lambda word: (-words[word], word))[:size]
    random.Random(seed).shuffle(common)
    return common


def make_rules(words: list[str], count: int, seed: int) -> str:
    """`count` rules between corpus words: equivalences, expansions and a few canonical ones,
    each match side one or two words."""
    rng = random.Random(seed)
    lines, seen = [], set()
    while len(lines) < count:
        match = " ".join(rng.sample(words, rng.choice((1, 1, 1, 2))))
        if match in seen:
            continue
        seen.add(match)
        rewrite = " ".join(rng.sample(words, rng.choice((1, 2))))
        operator = rng.choices(["=>", "~>", "->"], weights=(6, 3, 1))[0]
        lines.append(f"{match} {operator} {rewrite};")
    return "\n".join(lines) + "\n"


def make_queries(words: list[str], rules: str, count: int, seed: int) -> list[str]:
    """Queries of one to three words; half of them start with a rule's match side."""
    rng = random.Random(seed)
    matches = [line.split(" =>")[0].split(" ~>")[0].split(" ->")[0] for line in rules.splitlines()]
    queries = []
    for number in range(count):
        head = [f'"{rng.choice(matches)}"'] if number % 2 == 0 else []
        tail = rng.sample(words, rng.choice((1, 2)))
        queries.append(" ".join(head + tail))
    return queries


def index_round(name: str, documents: list[str]) -> tuple[sqlite.Connection, float, int, str]:
    db = sqlite.connect(":memory:", backend="apsw")
    db.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = {sqlite.sql_string(TOKENIZERS[name])})")
    rows = [(document,) for document in documents]
    started = time.thread_time()
    with db.transaction():
        db.executemany("INSERT INTO docs(body) VALUES (?)", rows)
    seconds = time.thread_time() - started
    size = db.execute("PRAGMA page_count")[0][0] * db.execute("PRAGMA page_size")[0][0]
    db.execute("CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, 'row')")
    digest = hashlib.sha256()
    for term, documents_with, count in db.execute("SELECT term, doc, cnt FROM vocab"):
        digest.update(f"{term}\t{documents_with}\t{count}\n".encode())
    return db, seconds, size, digest.hexdigest()[:12]


def porter_expression(text: str) -> str:
    """The query's words as FTS5 strings OR-ed, for the built-in tokenizer to analyze."""
    words = re.findall(r"[^\s\"+-]+", text)
    return " OR ".join('"' + word.replace('"', '""') + '"' for word in words) or '""'


def query_latencies(db: sqlite.Connection, name: str, queries: list[str], rule_file: str | None) -> list[float]:
    """Each query's time to its top 10 rows: korvanta's through korvanta_match with the rule file
    (or none), the built-in tokenizer's as the same words OR-ed in a plain MATCH."""
    if name == "korvanta":
        sql = "SELECT rowid FROM docs WHERE docs MATCH korvanta_match(?, ?) ORDER BY rank LIMIT 10"
        db.execute("SELECT korvanta_match('warm', ?)", (rule_file,))  # loads the rules once
        parameters = [(text, rule_file) for text in queries]
    else:
        sql = "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY rank LIMIT 10"
        parameters = [(porter_expression(text),) for text in queries]
    latencies = []
    for values in parameters:
        started = time.thread_time()
        db.execute(sql, values)
        latencies.append(time.thread_time() - started)
    return latencies


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--documents", type=int, default=None, help="at most this many documents")
    parser.add_argument("--queries", type=int, default=1000)
    parser.add_argument("--rules", type=int, default=10000)
    parser.add_argument("--cache", default=str(compare_corpus.ROOT / "build" / "corpus"))
    args = parser.parse_args()

    corpus = compare_corpus.build_corpus("english", Path(args.cache))
    documents = read_documents(corpus, args.documents)
    megabytes = sum(len(document.encode()) for document in documents) / 1e6
    words = vocabulary(documents, 3000, seed=1)
    rules = make_rules(words, args.rules, seed=2)
    queries = make_queries(words, rules, args.queries, seed=3)
    with tempfile.TemporaryDirectory() as folder:
        rule_file = str(Path(folder) / "bench.rules")
        Path(rule_file).write_text(rules)
        results: dict[str, dict[str, list[Any]]] = {name: {"rate": [], "size": [], "median": [], "p99": [],
                                                           "rules_median": [], "rules_p99": [], "hash": []}
                                                    for name in TOKENIZERS}
        for round_number in range(args.rounds):
            # Alternate which tokenizer goes first, so that neither always runs on a warmer machine.
            order = list(TOKENIZERS) if round_number % 2 == 0 else list(reversed(TOKENIZERS))
            for name in order:
                db, seconds, size, digest = index_round(name, documents)
                latencies = query_latencies(db, name, queries, None)
                if name == "korvanta":
                    with_rules = query_latencies(db, name, queries, rule_file)
                    results[name]["rules_median"].append(statistics.median(with_rules) * 1e3)
                    results[name]["rules_p99"].append(percentile(with_rules, 0.99) * 1e3)
                db.close()
                result = results[name]
                result["rate"].append(len(documents) / seconds)
                result["size"].append(size)
                result["median"].append(statistics.median(latencies) * 1e3)
                result["p99"].append(percentile(latencies, 0.99) * 1e3)
                result["hash"].append(digest)
                print(f"round {round_number + 1} {name}: {len(documents) / seconds:,.0f} docs/s, "
                      f"{size / 1e6:.1f} MB, query median {statistics.median(latencies) * 1e3:.3f} ms",
                      file=sys.stderr)

    print(f"\nEnglish corpus: {len(documents):,} documents, {megabytes:.1f} MB; medians of {args.rounds} "
          f"interleaved rounds; {len(queries):,} queries (korvanta with {args.rules:,} rules)\n")
    header = ("tokenizer", "docs/s", "MB/s", "index MB", "query median ms", "query p99 ms",
              "with rules: median ms", "p99 ms", "terms hash")
    rows = []
    for name, result in results.items():
        rate = statistics.median(result["rate"])
        hashes = sorted(set(result["hash"]))
        rows.append((name, f"{rate:,.0f}", f"{rate * megabytes / len(documents):.2f}",
                     f"{statistics.median(result['size']) / 1e6:.1f}", f"{statistics.median(result['median']):.3f}",
                     f"{statistics.median(result['p99']):.3f}",
                     f"{statistics.median(result['rules_median']):.3f}" if result["rules_median"] else "-",
                     f"{statistics.median(result['rules_p99']):.3f}" if result["rules_p99"] else "-",
                     ",".join(hashes)))
    widths = [max(len(header[i]), *(len(row[i]) for row in rows)) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |")
    # Each round's ratio, the two runs of a round being side by side in time.
    ratios = [k / p for k, p in zip(results["korvanta"]["rate"], results["porter unicode61"]["rate"])]
    print(f"\nkorvanta indexes at {statistics.median(ratios):.2f}x the documents per second of porter unicode61 "
          f"(median of the rounds' ratios; lowest {min(ratios):.2f}x, highest {max(ratios):.2f}x)")


if __name__ == "__main__":
    main()
