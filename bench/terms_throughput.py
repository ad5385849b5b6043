"""Throughput of term extraction over a corpus directory, three ways, side by side:
``korvanta terms --jobs 1``, ``korvanta terms --jobs 2`` and the Spark example on
``local[2]``, all with the same settings. Runs are interleaved (the order rotates each round)
and the medians are reported, since the machine is shared and noisy.

CPU-s is the user and system time of the processes each run waited for: for ``korvanta terms``
the tool and its workers; for Spark the Python side and, when it was reaped, the JVM.

The output of every ``korvanta terms`` run is hashed: all runs must print the same bytes. The
Spark example's Parquet output must hold the same multiset of per-document term lists.

    python bench/terms_throughput.py CORPUS_DIR [--rounds 3]

Build a corpus with bench/make-fortunes-corpus.sh.
"""

import argparse
import collections
import glob
import hashlib
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The Spark example's settings, as command-line flags.
SETTINGS_FLAGS = ["--min-term-length", "2", "--no-keep-numeric-terms"]


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_terms(files, jobs):
    started = time.perf_counter()
    completed = subprocess.run([sys.executable, "-m", "korvanta", "terms", *SETTINGS_FLAGS, "--jobs", str(jobs),
                                *files], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    seconds = time.perf_counter() - started
    if completed.returncode != 0:
        sys.exit(f"korvanta terms --jobs {jobs} failed: {completed.stderr.decode(errors='replace')}")
    return seconds, completed.stdout


def run_spark(corpus, output):
    environment = dict(os.environ, PYSPARK_PYTHON=sys.executable)
    started = time.perf_counter()
    completed = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "spark_terms.py"), corpus, output,
                                "--master", "local[2]", "--runs", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment, check=False)
    seconds = time.perf_counter() - started
    if completed.returncode != 0:
        sys.exit(f"spark example failed: {completed.stderr.decode(errors='replace')[-2000:]}")
    job_seconds = float(re.search(r"first job: ([0-9.]+) s", completed.stdout.decode()).group(1))
    return seconds, job_seconds


def spark_term_lines(output):
    import pyarrow.parquet as parquet

    return collections.Counter(" ".join(terms) for terms in parquet.read_table(output, columns=["terms"])
                               .column("terms").to_pylist())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()

    files = sorted(glob.glob(os.path.join(arguments.corpus, "*")))
    load_before = os.getloadavg()[0]
    megabytes = sum(os.path.getsize(path) for path in files) / 1e6
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "terms.parquet")
        timings = collections.defaultdict(list)
        cpu = collections.defaultdict(list)
        outputs = set()
        cli_lines = None
        kinds = ["jobs 1", "jobs 2", "spark"]
        for round_index in range(arguments.rounds):
            for kind in kinds[round_index % 3:] + kinds[:round_index % 3]:
                cpu_before = children_cpu_seconds()
                if kind == "spark":
                    total, job = run_spark(arguments.corpus, output)
                    cpu["spark (whole run)"].append(children_cpu_seconds() - cpu_before)
                    timings["spark (whole run)"].append(total)
                    timings["spark (job only)"].append(job)
                else:
                    seconds, printed = run_terms(files, int(kind.split()[1]))
                    timings[f"korvanta terms --{kind}"].append(seconds)
                    cpu[f"korvanta terms --{kind}"].append(children_cpu_seconds() - cpu_before)
                    outputs.add(hashlib.sha256(printed).hexdigest())
                    cli_lines = printed.decode().split("\n")[:-1]
                print(f"round {round_index + 1}: {kind} done", file=sys.stderr)

        documents = len(cli_lines)
        same_spark = spark_term_lines(output) == collections.Counter(cli_lines)

    print(f"corpus: {arguments.corpus}, {len(files)} files, {documents} documents, {megabytes:.1f} MB; "
          f"{arguments.rounds} interleaved rounds, medians; load average before: {load_before:.1f}, "
          f"after: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    for name, seconds in timings.items():
        median = statistics.median(seconds)
        cpu_text = f"  {statistics.median(cpu[name]):7.2f} CPU-s" if name in cpu else ""
        print(f"  {name:28s} {median:7.2f} s  {documents / median:9,.0f} documents/s  {megabytes / median:6.2f} MB/s"
              f"{cpu_text}")
    base = statistics.median(timings["korvanta terms --jobs 1"])
    print(f"  --jobs 2 speed-up over --jobs 1: {base / statistics.median(timings['korvanta terms --jobs 2']):.2f}x")
    print(f"  korvanta terms outputs identical across runs and job counts: {len(outputs) == 1} "
          f"(sha256 {sorted(outputs)[0][:16]})")
    print(f"  Spark output holds the same term lists: {same_spark}")
    return 0 if len(outputs) == 1 and same_spark else 1


if __name__ == "__main__":
    sys.exit(main())
