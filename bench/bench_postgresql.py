"""The korvanta text search configuration beside PostgreSQL's built-in 'english' one.

Over the bench's English corpus (the one bench/compare_corpus.py builds, cached under
build/corpus), in interleaved rounds, with medians:
- to_tsvector(config, body) over every document, in documents per second of the server
  backend's CPU time (read from /proc, so other load on a shared machine does not count);
  each round hashes the tsvectors, so equal hashes show the rounds did the same work;
- ts_headline(config, body, query) over the first documents, in documents per CPU second;
- the size of a GIN index over a stored tsvector column, and the latency (median and 99th
  percentile, at the client) of the top 10 rows by ts_rank for each query: korvanta through
  korvanta_tsquery without rules and with 10,000 rules kept in a table, 'english' with the
  same query words OR-ed through to_tsquery.

The server runs on this machine (its backend's /proc entry is read). Run it against the
throwaway cluster of the test stage:

    bash scripts/test-postgresql.sh --run .venv/bin/python bench/bench_postgresql.py
    bash scripts/test-postgresql.sh --run .venv/bin/python bench/bench_postgresql.py --documents 5000
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

import psycopg

sys.path.insert(0, str(Path(__file__).resolve().parent))
import compare_corpus  # noqa: E402  (the corpus builder beside this script)
from bench_fts5 import make_queries, make_rules, percentile, porter_expression, read_documents, vocabulary  # noqa: E402

CONFIGS = ["korvanta", "english"]


def backend_cpu(db: psycopg.Connection) -> float:
    """CPU seconds the connection's backend has used so far."""
    pid = db.info.backend_pid
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(db: psycopg.Connection, sql: str, params: tuple = ()) -> tuple[float, list]:
    before = backend_cpu(db)
    cursor = db.execute(sql, params)
    rows = cursor.fetchall() if cursor.description else []
    return backend_cpu(db) - before, rows


def vector_round(db: psycopg.Connection, config: str) -> tuple[float, str]:
    seconds, _ = timed(db, "SELECT sum(length(to_tsvector(%s::regconfig, body))) FROM corpus", (config,))
    digest = db.execute("SELECT left(md5(string_agg(to_tsvector(%s::regconfig, body)::text, '|' ORDER BY id)), 12) "
                        "FROM corpus", (config,)).fetchone()[0]
    return seconds, digest


def headline_round(db: psycopg.Connection, config: str, query: str, count: int) -> float:
    seconds, _ = timed(db, "SELECT sum(length(ts_headline(%s::regconfig, body, q))) "
                           "FROM (SELECT body FROM corpus ORDER BY id LIMIT %s) d, "
                           "(SELECT to_tsquery(%s::regconfig, %s) AS q) s", (config, count, config, query))
    return seconds


def build_index(db: psycopg.Connection, config: str) -> tuple[float, int]:
    table = f"docs_{config}"
    db.execute(f"DROP TABLE IF EXISTS {table}")
    db.execute(f"CREATE TABLE {table} (id int PRIMARY KEY, terms tsvector)")
    db.execute(f"INSERT INTO {table} SELECT id, to_tsvector(%s::regconfig, body) FROM corpus", (config,))
    seconds, _ = timed(db, f"CREATE INDEX {table}_terms ON {table} USING gin (terms) WITH (fastupdate = off)")
    db.execute(f"VACUUM ANALYZE {table}")
    size = db.execute(f"SELECT pg_relation_size('{table}_terms')").fetchone()[0]
    return seconds, size


def latencies(db: psycopg.Connection, config: str, queries: list[str], with_rules: bool) -> list[float]:
    table = f"docs_{config}"
    if config == "korvanta":
        rules = "(SELECT rules FROM rule_sets WHERE name = 'bench')" if with_rules else "''"
        sql = (f"SELECT id FROM {table}, korvanta_tsquery(%s, {rules}) q WHERE terms @@ q "
               "ORDER BY ts_rank(terms, q) DESC LIMIT 10")
        parameters = [(text,) for text in queries]
    else:
        sql = (f"SELECT id FROM {table}, to_tsquery('english', %s) q WHERE terms @@ q "
               "ORDER BY ts_rank(terms, q) DESC LIMIT 10")
        parameters = [(porter_expression(text).replace('"', "").replace(" OR ", " | "),) for text in queries]
    db.execute(sql, parameters[0]).fetchall()  # prepares the rules once
    found = []
    for values in parameters:
        started = time.perf_counter()
        db.execute(sql, values).fetchall()
        found.append(time.perf_counter() - started)
    return found


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dsn", default=os.environ.get("KORVANTA_POSTGRES_DSN"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--documents", type=int, default=None)
    parser.add_argument("--headlines", type=int, default=2000)
    parser.add_argument("--queries", type=int, default=1000)
    parser.add_argument("--rules", type=int, default=10000)
    parser.add_argument("--cache", default=str(compare_corpus.ROOT / "build" / "corpus"))
    args = parser.parse_args()
    if not args.dsn:
        sys.exit("no server: give --dsn or run under scripts/test-postgresql.sh --run")

    compare_corpus.ensure_packages(list(compare_corpus.CORPORA["english"]))
    corpus = compare_corpus.build_corpus("english", Path(args.cache))
    documents = [document.replace("\x00", "") for document in read_documents(corpus, args.documents)]
    words = vocabulary(documents, 400, seed=1)
    rules = make_rules(words, args.rules, seed=2)
    queries = make_queries(words, rules, args.queries, seed=3)
    headline_query = " | ".join(words[:5])

    with psycopg.connect(args.dsn, autocommit=True) as db:
        db.execute("CREATE EXTENSION IF NOT EXISTS korvanta")
        db.execute("DROP TABLE IF EXISTS corpus, rule_sets")
        db.execute("CREATE TABLE corpus (id int PRIMARY KEY, body text)")
        with db.cursor().copy("COPY corpus (id, body) FROM STDIN") as copy:
            for number, document in enumerate(documents):
                copy.write_row((number, document))
        db.execute("CREATE TABLE rule_sets (name text PRIMARY KEY, rules text)")
        db.execute("INSERT INTO rule_sets VALUES ('bench', %s)", (rules,))
        db.execute("VACUUM ANALYZE corpus")
        megabytes = db.execute("SELECT sum(octet_length(body)) FROM corpus").fetchone()[0] / 1e6

        vectors = {config: [] for config in CONFIGS}
        digests = {config: set() for config in CONFIGS}
        headlines = {config: [] for config in CONFIGS}
        for _ in range(args.rounds):
            for config in CONFIGS:
                seconds, digest = vector_round(db, config)
                vectors[config].append(len(documents) / seconds)
                digests[config].add(digest)
                headlines[config].append(args.headlines / headline_round(db, config, headline_query, args.headlines))

        indexes = {config: build_index(db, config) for config in CONFIGS}
        waits = {("korvanta", False): [], ("korvanta", True): [], ("english", False): []}
        for _ in range(max(1, args.rounds // 2)):
            for (config, with_rules), found in waits.items():
                found.extend(latencies(db, config, queries, with_rules))

    load = os.getloadavg()
    print(f"\nEnglish corpus: {len(documents):,} documents, {megabytes:.1f} MB; medians of {args.rounds} "
          f"interleaved rounds; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}\n")
    print("| configuration | to_tsvector docs/CPU s | ts_headline docs/CPU s | GIN index | index build CPU s "
          "| query median ms | query p99 ms | tsvector hash |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    for config in CONFIGS:
        seconds, size = indexes[config]
        rows = [(config, waits[(config, False)])]
        if config == "korvanta":
            rows.append((f"korvanta, {args.rules:,} rules", waits[(config, True)]))
        for label, found in rows:
            first = label == config
            print(f"| {label} | {statistics.median(vectors[config]):,.0f} | "
                  f"{statistics.median(headlines[config]):,.0f} | "
                  f"{size / 1e6:.1f} MB | {seconds:.2f} | {statistics.median(found) * 1e3:.2f} | "
                  f"{percentile(found, 0.99) * 1e3:.2f} | {','.join(sorted(digests[config]))} |"
                  if first else
                  f"| {label} | | | | | {statistics.median(found) * 1e3:.2f} | {percentile(found, 0.99) * 1e3:.2f} | |")
    ratio = statistics.median(vectors["korvanta"]) / statistics.median(vectors["english"])
    print(f"\nto_tsvector korvanta/english: {ratio:.2f}x")


if __name__ == "__main__":
    main()
