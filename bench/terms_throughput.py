"""Throughput of term extraction through each door, side by side, against the C++ loop.

Four tables, each from interleaved rounds (the order rotates each round; medians reported,
since the machine may be shared and noisy):

1. Command line, on the corpus as one file of one-line documents: the C++ per-line loop
   (bench_terms_lines: TermExtractor::extract per line, terms joined as the tool prints them),
   ``korvanta terms --jobs 1`` and ``--jobs 2``, and with ``--before DIR`` the same commands
   from another copy of the pure-Python package (for before/after tables). Every run's output
   is hashed as it streams in: all must print the same bytes. Peak resident memory is the
   process's VmHWM, read while its output streams in; CPU-s is its user and system time.
2. Python, in this process, on the same documents as a list of str: a loop of per-text
   ``analyze_terms`` / ``TermExtractor.extract`` against ``korvanta.batch`` with 1 and 2
   threads; all results must be equal.
3. Spark (``examples/spark_terms.py`` on ``local[2]``): the first job and the warm job, after
   and, with ``--before``, before. The Parquet output must hold the same term lists.
4. With ``--large-mb N``: the corpus repeated into an N MB file, ``korvanta terms --jobs 1``
   against the C++ loop, with peak resident memory: it must stay bounded.

    python bench/terms_throughput.py CORPUS_DIR --build build/bench [--before build/before]
        [--rounds 3] [--large-mb 200] [--no-spark]

Build a corpus with bench/make-fortunes-corpus.sh and the C++ loop with
cmake -DKORVANTA_BUILD_BENCHMARKS=ON (target bench_terms_lines). For --before, unpack another
revision's python/korvanta into DIR/korvanta (git archive REV python/korvanta | tar -x ...).
"""

import argparse
import collections
import gc
import glob
import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The Spark example's settings, as command-line flags.
SETTINGS_FLAGS = ["--min-term-length", "2", "--no-keep-numeric-terms"]


class Run:
    """One process: wall seconds, CPU seconds, peak resident MB and the sha256 of its output."""

    def __init__(self, command, environment=None, stdin_path=None):
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        started = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment)
        digest = hashlib.sha256()
        lines = 0
        peak_kb = 0
        while chunk := process.stdout.read(1 << 16):
            digest.update(chunk)
            lines += chunk.count(b"\n")
            peak_kb = max(peak_kb, resident_peak_kb(process.pid))
        stderr = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.seconds = time.perf_counter() - started
        if stdin_path:
            stdin.close()
        if process.returncode != 0:
            sys.exit(f"{' '.join(command)} failed: {stderr.decode(errors='replace')[-2000:]}")
        self.cpu = usage.ru_utime + usage.ru_stime
        self.rss_mb = peak_kb / 1024
        self.digest = digest.hexdigest()
        self.lines = lines


def resident_peak_kb(pid):
    """The process's peak resident size so far (VmHWM). The rusage of a child cannot tell it:
    a forked child starts with its parent's peak, and this process holds the corpus."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def python_environment(package_dir=None):
    environment = dict(os.environ)
    if package_dir:
        environment["PYTHONPATH"] = os.path.abspath(package_dir) + os.pathsep + environment.get("PYTHONPATH", "")
    return environment


def command_line_contenders(build, before, path):
    loop = os.path.join(build, "bench", "bench_terms_lines")
    contenders = {"C++ per-line loop": lambda: Run([loop, path, *SETTINGS_FLAGS])}
    for jobs in (1, 2):
        contenders[f"korvanta terms --jobs {jobs}"] = (
            lambda jobs=jobs: Run([sys.executable, "-m", "korvanta", "terms", *SETTINGS_FLAGS, "--jobs", str(jobs),
                                   path], python_environment()))
        if before:
            contenders[f"korvanta terms --jobs {jobs} (before)"] = (
                lambda jobs=jobs: Run([sys.executable, "-m", "korvanta", "terms", *SETTINGS_FLAGS, "--jobs",
                                       str(jobs), path], python_environment(before)))
    return contenders


def interleaved(contenders, rounds):
    """Each contender once per round, the order rotated; the results of every run by name."""
    results = collections.defaultdict(list)
    names = list(contenders)
    for round_index in range(rounds):
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            results[name].append(contenders[name]())
            print(f"round {round_index + 1}: {name} done", file=sys.stderr)
    return results


def print_command_table(title, results, megabytes, documents):
    base = statistics.median(run.seconds for run in results["C++ per-line loop"])
    base_cpu = statistics.median(run.cpu for run in results["C++ per-line loop"])
    print(f"\n{title}")
    # "x C++" compares wall time, "CPU x C++" the CPU time the run used: on a shared machine
    # the second is the steadier, for one job.
    print(f"  {'contender':36s} {'s':>7s} {'MB/s':>7s} {'x C++':>6s} {'CPU-s':>7s} {'CPU x C++':>9s} "
          f"{'peak MB':>8s}  output")
    digests = set()
    for name, runs in results.items():
        seconds = statistics.median(run.seconds for run in runs)
        cpu = statistics.median(run.cpu for run in runs)
        digests.update(run.digest for run in runs)
        print(f"  {name:36s} {seconds:7.2f} {megabytes / seconds:7.2f} {base / seconds:6.2f} "
              f"{cpu:7.2f} {base_cpu / cpu:9.2f} {max(run.rss_mb for run in runs):8.1f}  "
              f"{runs[0].digest[:12]} ({runs[0].lines} lines)")
    jobs = {name: statistics.median(run.seconds for run in runs) for name, runs in results.items()}
    for suffix in ("", " (before)"):
        if f"korvanta terms --jobs 2{suffix}" in jobs:
            print(f"  --jobs 2 over --jobs 1{suffix}: "
                  f"{jobs[f'korvanta terms --jobs 1{suffix}'] / jobs[f'korvanta terms --jobs 2{suffix}']:.2f}x")
    print(f"  every run printed the same bytes: {len(digests) == 1}; {documents} documents")
    return len(digests) == 1


def python_table(lines, rounds):
    from korvanta import batch
    from korvanta.settings import AnalyzerSettings, TermExtractionSettings

    analyzer_settings = AnalyzerSettings()
    extraction_settings = TermExtractionSettings(min_term_length=2, keep_numeric_terms=False)
    analyzer = analyzer_settings.build()
    extractor = extraction_settings.build()
    megabytes = sum(len(line.encode()) + 1 for line in lines) / 1e6
    contenders = {
        "loop of analyze_terms": lambda: [analyzer.analyze_terms(line) for line in lines],
        "batch.analyze_terms threads=1": lambda: batch.analyze_terms(lines, analyzer_settings, threads=1),
        "batch.analyze_terms threads=2": lambda: batch.analyze_terms(lines, analyzer_settings, threads=2),
        "loop of TermExtractor.extract": lambda: [extractor.extract(line) for line in lines],
        "batch.extract threads=1": lambda: batch.extract(lines, extraction_settings, threads=1),
        "batch.extract threads=2": lambda: batch.extract(lines, extraction_settings, threads=2),
    }
    batch.engine(analyzer_settings, 1), batch.engine(analyzer_settings, 2)  # pools made before timing

    first_results = {}

    def timed(name, function):
        # Only each contender's first result is kept (for the comparison below): results held
        # from earlier rounds would make every later garbage collection walk them too, and
        # slow the later runs by how much each contender allocated before them.
        gc.collect()
        started, cpu_started = time.perf_counter(), time.process_time()
        result = function()
        seconds, cpu = time.perf_counter() - started, time.process_time() - cpu_started
        first_results.setdefault(name, result)
        del result
        return seconds, first_results[name], cpu

    results = interleaved({name: (lambda n=name, f=f: timed(n, f)) for name, f in contenders.items()}, rounds)
    medians = {name: statistics.median(run[0] for run in runs) for name, runs in results.items()}
    cpu = {name: statistics.median(run[2] for run in runs) for name, runs in results.items()}
    same = (results["loop of analyze_terms"][0][1] == results["batch.analyze_terms threads=1"][0][1]
            == results["batch.analyze_terms threads=2"][0][1]
            and results["loop of TermExtractor.extract"][0][1] == results["batch.extract threads=1"][0][1]
            == results["batch.extract threads=2"][0][1])
    print(f"\nPython, in one process: {len(lines)} documents, {megabytes:.1f} MB")
    for name, seconds in medians.items():
        loop = medians["loop of analyze_terms" if "analyze" in name else "loop of TermExtractor.extract"]
        loop_cpu = cpu["loop of analyze_terms" if "analyze" in name else "loop of TermExtractor.extract"]
        # CPU time is that of the whole process, every thread included.
        print(f"  {name:36s} {seconds:7.2f} s {megabytes / seconds:7.2f} MB/s  {loop / seconds:5.2f}x the loop"
              f"   {cpu[name]:6.2f} CPU-s ({loop_cpu / cpu[name]:4.2f}x the loop's)")
    # Two cores give threads=2 at most twice its CPU time per second of wall time, so one
    # thread's wall time over half of threads=2's CPU time is the most that two cores allow
    # (the calling thread, which makes the lists alone, adds its CPU time to the threads').
    for kind in ("analyze_terms", "extract"):
        one, two = f"batch.{kind} threads=1", f"batch.{kind} threads=2"
        print(f"  threads=2 over threads=1, {kind}: {medians[one] / medians[two]:.2f}x "
              f"(two cores allow at most {medians[one] / (cpu[two] / 2):.2f}x: threads=2 took {cpu[two]:.2f} CPU-s)")
    print(f"  every result equal to the loop's: {same}")
    return same


def spark_table(corpus, before, rounds, megabytes, expected_lines):
    import pyarrow.parquet as parquet

    def run_spark(package_dir, output):
        environment = dict(python_environment(package_dir), PYSPARK_PYTHON=sys.executable)
        completed = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "spark_terms.py"), corpus, output,
                                    "--master", "local[2]"], capture_output=True, env=environment, check=False)
        if completed.returncode != 0:
            sys.exit(f"spark example failed: {completed.stderr.decode(errors='replace')[-2000:]}")
        text = completed.stdout.decode()
        first = float(re.search(r"first job: ([0-9.]+) s", text).group(1))
        warm = float(re.search(r"warm job: ([0-9.]+) s", text).group(1))
        terms = parquet.read_table(output, columns=["terms"]).column("terms").to_pylist()
        return first, warm, collections.Counter(" ".join(t) for t in terms) == expected_lines

    with tempfile.TemporaryDirectory() as scratch:
        contenders = {"spark local[2]": lambda: run_spark(None, os.path.join(scratch, "after.parquet"))}
        if before:
            contenders["spark local[2] (before)"] = lambda: run_spark(before, os.path.join(scratch, "before.parquet"))
        results = interleaved(contenders, rounds)
    print(f"\nSpark, examples/spark_terms.py, {megabytes:.1f} MB")
    for name, runs in results.items():
        first = statistics.median(run[0] for run in runs)
        warm = statistics.median(run[1] for run in runs)
        print(f"  {name:28s} first job {first:6.2f} s {megabytes / first:7.2f} MB/s   warm job {warm:6.2f} s "
              f"{megabytes / warm:7.2f} MB/s   same term lists: {all(run[2] for run in runs)}")
    if before:
        after_warm = statistics.median(run[1] for run in results["spark local[2]"])
        before_warm = statistics.median(run[1] for run in results["spark local[2] (before)"])
        print(f"  warm speed-up over before: {before_warm / after_warm:.2f}x")
    return all(run[2] for runs in results.values() for run in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("--build", required=True, help="build folder with bench/bench_terms_lines")
    parser.add_argument("--before", help="folder holding another revision's korvanta package")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--large-mb", type=int, default=0, help="also run on the corpus repeated to this size")
    parser.add_argument("--no-spark", action="store_true")
    parser.add_argument("--only", choices=["command", "python", "spark", "large"], action="append")
    arguments = parser.parse_args()
    wanted = set(arguments.only or ["command", "python", "spark", "large"])

    files = sorted(glob.glob(os.path.join(arguments.corpus, "*")))
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        # One file of one-line documents, so that every contender reads the same input.
        path = os.path.join(scratch, "corpus.txt")
        with open(path, "wb") as out:
            for name in files:
                with open(name, "rb") as file:
                    data = file.read()
                out.write(data if data.endswith(b"\n") or not data else data + b"\n")
        data = open(path, "rb").read()
        megabytes = len(data) / 1e6
        lines = data.decode().split("\n")[:-1]
        print(f"corpus {arguments.corpus}: {len(files)} files, {len(lines)} documents, {megabytes:.1f} MB; "
              f"{arguments.rounds} interleaved rounds, medians; load average {os.getloadavg()[0]:.1f} "
              f"on {os.cpu_count()} cores")
        if "command" in wanted:
            results = interleaved(command_line_contenders(arguments.build, arguments.before, path), arguments.rounds)
            ok &= print_command_table("Command line", results, megabytes, len(lines))
        if "python" in wanted:
            ok &= python_table(lines, arguments.rounds)
        if "spark" in wanted and not arguments.no_spark:
            from korvanta import plain
            from korvanta.settings import TermExtractionSettings

            settings = TermExtractionSettings()  # the example's defaults, the command line's
            expected = collections.Counter(" ".join(plain.extract(settings, line)) for line in lines)
            ok &= spark_table(arguments.corpus, arguments.before, arguments.rounds, megabytes, expected)
        if "large" in wanted and arguments.large_mb:
            large = os.path.join(scratch, "large.txt")
            with open(large, "wb") as out:
                written = 0
                while written < arguments.large_mb * 1_000_000:
                    out.write(data)
                    written += len(data)
            contenders = {name: run for name, run in command_line_contenders(arguments.build, None, large).items()
                          if name in ("C++ per-line loop", "korvanta terms --jobs 1")}
            results = interleaved(contenders, max(1, arguments.rounds - 1))
            ok &= print_command_table(f"Large input ({written / 1e6:.0f} MB)", results, written / 1e6,
                                      written // len(data) * len(lines))
    print(f"\nall outputs agree: {ok}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
