"""korvanta.batch on the same documents handed over in each Arrow form: a pyarrow string
array (the reference), a pyarrow string_view array, a polars Series (which hands over string
views through the Arrow stream interface and gets a polars Series back), a dictionary array and
a DuckDB result; and a list of str for scale. Interleaved rounds (each in a new order),
medians; every form's terms are checked equal to the reference's before timing.

    .venv/bin/python bench/batch_arrow_inputs.py [CORPUS_DIR] [--rounds N] [--threads N]

Documents are the lines of the files under CORPUS_DIR (bench/make-fortunes-corpus.sh makes
one), or seeded random lines of English, accented and CJK words when none is given.
"""

import argparse
import os
import random
import statistics
import time

import duckdb
import polars as pl
import pyarrow as pa

from korvanta import batch
from korvanta.settings import AnalyzerSettings

WORDS = ("the running cats of shoes don't McDonald's 3.14 U.S.A. café naïve Straße 東京 Кошка "
         "searching engines analyzers tokens queries documents").split()


def documents(corpus):
    if corpus is None:
        rng = random.Random(20261218)
        return [" ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 16))) for _ in range(200_000)]
    lines = []
    for root, _, files in sorted(os.walk(corpus)):
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as file:
                lines += file.read().decode("utf-8", "replace").split("\n")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus", nargs="?")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--threads", type=int, default=1)
    arguments = parser.parse_args()
    lines = documents(arguments.corpus)
    megabytes = sum(len(line.encode()) + 1 for line in lines) / 1e6
    settings = AnalyzerSettings()
    threads = arguments.threads

    strings = pa.array(lines, pa.string())
    views = pa.array(lines, pa.string_view())
    series = pl.Series("body", lines)
    dictionary = strings.dictionary_encode()
    connection = duckdb.connect()
    connection.register("documents", pa.table({"body": strings}))
    contenders = {
        "pyarrow string": lambda: batch.analyze_terms(strings, settings, threads),
        "pyarrow string_view": lambda: batch.analyze_terms(views, settings, threads),
        "polars Series": lambda: batch.analyze_terms(series, settings, threads),
        "pyarrow dictionary": lambda: batch.analyze_terms(dictionary, settings, threads),
        "duckdb result": lambda: batch.analyze_terms(connection.sql("SELECT body FROM documents"), settings, threads),
        "list of str": lambda: batch.analyze_terms(lines, settings, threads),
    }

    reference = contenders["pyarrow string"]()
    as_reference = {
        "pyarrow string_view": lambda result: result,
        "polars Series": lambda result: result.to_arrow().cast(pa.list_(pa.string())),
        "pyarrow dictionary": lambda result: result,
        "duckdb result": lambda result: result.combine_chunks(),
        "list of str": lambda result: pa.array(result, pa.list_(pa.string())),
    }
    for name, convert in as_reference.items():
        if not convert(contenders[name]()).equals(reference):
            raise SystemExit(f"{name}: terms differ from the pyarrow string array's")

    # Wall time, and the CPU time of the whole process (every thread): on a loaded machine the
    # wall time mostly measures waiting for a core.
    times = {name: [] for name in contenders}
    cpu_times = {name: [] for name in contenders}
    order = list(contenders)
    shuffle = random.Random(1)
    for _ in range(arguments.rounds):
        # Each round in a new order, so that no form always follows the same neighbour.
        shuffle.shuffle(order)
        for name in order:
            run = contenders[name]
            started, cpu_started = time.perf_counter(), time.process_time()
            run()
            times[name].append(time.perf_counter() - started)
            cpu_times[name].append(time.process_time() - cpu_started)

    load = os.getloadavg()
    print(f"{len(lines)} documents, {megabytes:.1f} MB, threads={threads}, {arguments.rounds} interleaved rounds, "
          f"medians; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores")
    base = statistics.median(times["pyarrow string"])
    cpu_base = statistics.median(cpu_times["pyarrow string"])
    print(f"  {'':22s} {'wall':>8s}    {'MB/s':>7s}   {'speed':>5s}      {'CPU':>8s}    {'speed':>5s}")
    for name, measured in times.items():
        median = statistics.median(measured)
        cpu = statistics.median(cpu_times[name])
        print(f"  {name:22s} {median * 1e3:8.1f} ms {megabytes / median:7.1f}   {base / median:5.2f}x   "
              f"{cpu * 1e3:8.1f} ms {cpu_base / cpu:5.2f}x")
    print("  (speed: the pyarrow string array's time over the form's; above 1 is faster)")
    print("every form's terms equal the pyarrow string array's: True")


if __name__ == "__main__":
    main()
