"""`korvanta terms` throughput by format and by job count, in interleaved rounds (medians).

    .venv/bin/python bench/terms_formats.py CORPUS_DIR [--rounds N] [--before PYTHONPATH]

CORPUS_DIR holds text files of one document per line (bench/make-fortunes-corpus.sh makes
one). The files are joined into one text-line file and the same documents written as a
Parquet file (column "text"); then each round runs every variant once, in turn:

- plain text output against --json (target: --json at least 0.8x of plain);
- Parquet in and Parquet out against text lines in and text out, to files (target: 0.8x);
- --jobs 2 against --jobs 1 (target: 1.7x on 2 idle cores), with the CPU time of each thread
  of the --jobs 2 process, sampled from /proc while it runs.

With --before, the plain and --json variants also run with that PYTHONPATH (an older copy of
the korvanta package) for a before/after table. Each variant's output is hashed, and the
variants that must agree are checked to (plain output before and after, --jobs 1 and 2).
The load average is printed with the results: on a shared machine the ratios are what a
loaded machine gave, not an idle one.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

KORVANTA = [sys.executable, "-m", "korvanta", "terms"]


def prepare(corpus: pathlib.Path, work: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path]:
    import pyarrow
    import pyarrow.parquet

    lines_file = work / "corpus.txt"
    with open(lines_file, "wb") as out:
        for path in sorted(corpus.glob("*.txt")):
            data = path.read_bytes()
            out.write(data if data.endswith(b"\n") or not data else data + b"\n")
    texts = lines_file.read_bytes().decode("utf-8", "replace").split("\n")[:-1]
    parquet_file = work / "corpus.parquet"
    pyarrow.parquet.write_table(pyarrow.table({"text": pyarrow.array(texts, pyarrow.string())}), parquet_file)
    return lines_file, parquet_file


def thread_times(pid: int, seen: dict[int, float], stop: threading.Event) -> None:
    """CPU seconds of each thread of the process, the last value read before it ended."""
    tick = os.sysconf("SC_CLK_TCK")
    while not stop.is_set():
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                seen[int(task)] = (int(fields[11]) + int(fields[12])) / tick
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
        stop.wait(0.02)


def run(arguments: list[str], out: pathlib.Path | None, pythonpath: str | None,
        threads: dict[int, float] | None = None) -> tuple[float, float, str]:
    """Wall seconds, CPU seconds and the output's hash."""
    environment = dict(os.environ)
    environment.pop("PYTHONPATH", None)
    if pythonpath:
        environment["PYTHONPATH"] = pythonpath
    with tempfile.TemporaryFile() as stdout:
        started = time.perf_counter()
        process = subprocess.Popen(KORVANTA + arguments, stdout=stdout, stderr=subprocess.PIPE, env=environment)
        stop = threading.Event()
        sampler = None
        if threads is not None:
            sampler = threading.Thread(target=thread_times, args=(process.pid, threads, stop))
            sampler.start()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - started
        stop.set()
        if sampler is not None:
            sampler.join()
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"{' '.join(arguments)} failed: {process.stderr.read().decode()}")
        digest = hashlib.sha256()
        if out is not None:
            digest.update(out.read_bytes())
        else:
            stdout.seek(0)
            for block in iter(lambda: stdout.read(1 << 20), b""):
                digest.update(block)
    return wall, usage.ru_utime + usage.ru_stime, digest.hexdigest()[:16]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--before", metavar="PYTHONPATH", help="an older korvanta package to compare with")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        work = pathlib.Path(directory)
        lines_file, parquet_file = prepare(options.corpus, work)
        size = lines_file.stat().st_size
        text_out, parquet_out = work / "out.txt", work / "out.parquet"
        variants: dict[str, tuple[list[str], pathlib.Path | None, str | None]] = {
            "plain": ([str(lines_file)], None, None),
            "--json": (["--json", str(lines_file)], None, None),
            "lines in, text out (-o)": ([str(lines_file), "-o", str(text_out)], text_out, None),
            "parquet in, parquet out (-o)": (["--input", "parquet", "--column", "text", str(parquet_file),
                                             "-o", str(parquet_out)], parquet_out, None),
            "--jobs 1": (["--jobs", "1", str(lines_file)], None, None),
            "--jobs 2": (["--jobs", "2", str(lines_file)], None, None),
        }
        if options.before:
            variants["plain (before)"] = ([str(lines_file)], None, options.before)
            variants["--json (before)"] = (["--json", str(lines_file)], None, options.before)
        walls: dict[str, list[float]] = {name: [] for name in variants}
        cpus: dict[str, list[float]] = {name: [] for name in variants}
        hashes: dict[str, set[str]] = {name: set() for name in variants}
        split: list[list[float]] = []
        for _ in range(options.rounds):
            for name, (arguments, out, pythonpath) in variants.items():
                threads: dict[int, float] | None = {} if name == "--jobs 2" else None
                wall, cpu, digest = run(arguments, out, pythonpath, threads)
                walls[name].append(wall)
                cpus[name].append(cpu)
                hashes[name].add(digest)
                if threads:
                    split.append(sorted(threads.values(), reverse=True))

    load = os.getloadavg()
    print(f"{size / 1e6:.1f} MB, {options.rounds} rounds, medians; load average {load[0]:.1f} {load[1]:.1f} "
          f"{load[2]:.1f} on {os.cpu_count()} cores (not an idle machine when above about 0.5)")
    print(f"| variant | wall s | MB/s | CPU s | output |")
    print(f"|---|---:|---:|---:|---|")
    for name in variants:
        wall = statistics.median(walls[name])
        print(f"| {name} | {wall:.2f} | {size / 1e6 / wall:.1f} | {statistics.median(cpus[name]):.2f} | "
              f"{'/'.join(sorted(hashes[name]))} |")

    def ratio(faster: str, slower: str) -> str:
        return f"{statistics.median(walls[slower]) / statistics.median(walls[faster]):.2f}x"

    print()
    print(f"--json / plain: {ratio('--json', 'plain')} (target 0.8x)")
    print(f"parquet in and out / lines in and out: {ratio('parquet in, parquet out (-o)', 'lines in, text out (-o)')} "
          f"(target 0.8x)")
    print(f"--jobs 2 / --jobs 1: {ratio('--jobs 2', '--jobs 1')} (target 1.7x on 2 idle cores)")
    if options.before:
        print(f"--json before / plain before: {ratio('--json (before)', 'plain (before)')}")
    if split:
        columns = max(map(len, split))
        medians = [statistics.median(run[i] if i < len(run) else 0.0 for run in split) for i in range(columns)]
        shown = ", ".join(f"{value:.2f}" for value in medians if value >= 0.01)
        print(f"--jobs 2 CPU s per thread (busiest first, median over rounds): {shown}")
    same = [("plain", "--jobs 1"), ("--jobs 1", "--jobs 2")] + ([("plain", "plain (before)"),
                                                                ("--json", "--json (before)")] if options.before else [])
    for first, second in same:
        if hashes[first] != hashes[second]:
            raise SystemExit(f"{first} and {second} printed different output")


if __name__ == "__main__":
    main()
