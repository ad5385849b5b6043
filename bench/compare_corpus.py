#!/usr/bin/env python3
"""Corpus comparison: the bare ICU word-break loop against korvanta from C++ and Python.

Builds a reproducible corpus from Debian packages (installing them with apt-get when run as
root): English from python3.11-doc's documentation sources and fortunes, non-ASCII from
fortunes-de, -es, -it, -ru and -zh. Each corpus takes its files by package (dpkg -L), since
fortunes-zh shares a folder with the English fortunes, in sorted order, and cuts them into
documents of 1 to 4 KB at line ends. Every contender then runs as its own process, the
contenders interleaved round after round, and the table shows medians of CPU time (of the
analysis calls alone), MB/s, the ratio to the ICU loop, the term count and checksum (equal
checksums mean equal terms) and peak resident memory.

    python3 bench/compare_corpus.py --build build/bench       # the table
    python3 bench/compare_corpus.py --build build/bench --checksums   # all option sets
    python3 bench/compare_corpus.py --build build/bench --checksums --reference  # both modes
    python3 bench/compare_corpus.py --build build/bench --checksums --reference --documents 400
    python3 bench/compare_corpus.py --build build/bench --memory 100  # 100 MB text

The build folder holds bench_corpus (cmake -DKORVANTA_BUILD_BENCHMARKS=ON); --python names
an interpreter that imports _korvanta (default: .venv/bin/python). --before BUILD and
--before-python-path DIR add the same rows for another build, for before/after tables.
--reference adds rows run with KORVANTA_REFERENCE=1 (every fast path, table and cache off),
and with --checksums runs every option set in both modes and compares the checksums.
"""

import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPORA = {
    "english": {"python3.11-doc": "/_sources/", "fortunes": "/usr/share/games/fortunes/"},
    "non-ascii": {package: "/usr/share/games/fortunes/"
                  for package in ("fortunes-de", "fortunes-es", "fortunes-it", "fortunes-ru",
                                  "fortunes-zh")},
}
DEFAULT_OPTIONS = 95
FOLDING_OPTIONS = 127


def ensure_packages(packages):
    missing = [p for p in packages if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True
    ).stdout.find("install ok installed") < 0]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("missing packages (install them as root): " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing],
                   check=True, env=env, stdout=subprocess.DEVNULL)


def package_files(package, folder):
    listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True,
                            check=True).stdout.split("\n")
    files = []
    for name in listed:
        path = Path(name)
        if folder in name and path.is_file() and not path.is_symlink() and path.suffix != ".dat":
            files.append(path)
    return sorted(files)


def documents_of(data):
    """Cuts one file into documents of 1 to 4 KB at line ends (longer lines stay whole)."""
    documents, current = [], bytearray()
    for line in data.splitlines(keepends=True):
        if current and len(current) + len(line) > 4096:
            documents.append(bytes(current))
            current = bytearray()
        current += line
        if len(current) >= 1024 and line.strip() in (b"", b"%"):
            documents.append(bytes(current))
            current = bytearray()
    if current.strip():
        documents.append(bytes(current))
    return documents


def build_corpus(name, cache):
    target = cache / f"{name}.corpus"
    if target.exists():
        return target
    documents, skipped = [], []
    for package, folder in CORPORA[name].items():
        for path in package_files(package, folder):
            data = path.read_bytes()
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                skipped.append(str(path))
                continue
            documents.extend(documents_of(data))
    if skipped:
        print(f"{name}: left out {len(skipped)} files that are not UTF-8", file=sys.stderr)
    cache.mkdir(parents=True, exist_ok=True)
    with open(target, "wb") as out:
        for document in documents:
            out.write(struct.pack("<I", len(document)))
            out.write(document)
    return target


def run_json(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed: {result.stderr.strip()}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def module_folder(build):
    """The build's python folder when it holds a built _korvanta, so that the Python rows time
    the same code as the C++ rows of that build rather than whatever the interpreter has
    installed."""
    folder = Path(build) / "python"
    return str(folder) if any(folder.glob("_korvanta*.so")) else None


def contenders(label, build, python, python_path, corpus, name, with_visitor, with_folding=True):
    driver = str(Path(build) / "bench" / "bench_corpus")
    env = dict(os.environ)
    if python_path:
        env["PYTHONPATH"] = python_path
    python_script = str(ROOT / "bench" / "corpus_python.py")
    rows = [
        (f"{label}C++ analyze_terms", [driver, "terms", corpus, str(DEFAULT_OPTIONS)], None),
    ]
    if with_visitor:
        rows.append((f"{label}C++ for_each_term", [driver, "visitor", corpus, str(DEFAULT_OPTIONS)], None))
    rows.append((f"{label}Python analyze_terms", [python, python_script, corpus, str(DEFAULT_OPTIONS)], env))
    if name == "non-ascii" and with_folding:
        rows.append((f"{label}C++ analyze_terms, ascii_folding",
                     [driver, "terms", corpus, str(FOLDING_OPTIONS)], None))
    return rows


def compare(args, cache):
    for name in CORPORA:
        corpus = str(build_corpus(name, cache))
        rows = [("ICU word-break loop", [str(Path(args.build) / "bench" / "bench_corpus"), "icu", corpus], None)]
        if args.before:
            rows += contenders("before: ", args.before, args.python,
                               args.before_python_path or module_folder(args.before),
                               corpus, name, with_visitor=True, with_folding=args.before_folding)
        rows += contenders("", args.build, args.python, module_folder(args.build), corpus, name, with_visitor=True)
        if args.reference:
            rows.append(("reference mode: C++ analyze_terms",
                         [str(Path(args.build) / "bench" / "bench_corpus"), "terms", corpus, str(DEFAULT_OPTIONS)],
                         REFERENCE_ENV))
        results = {label: [] for label, _, _ in rows}
        for round_index in range(args.rounds):
            # Interleaved, and each round starts with a different contender.
            shift = round_index % len(rows)
            for label, command, env in rows[shift:] + rows[:shift]:
                results[label].append(run_json(command, env))
        report(name, results)


def report(name, results):
    icu_median = statistics.median(r["cpu_seconds"] for r in results["ICU word-break loop"])
    runs_of_first = next(iter(results.values()))
    megabytes = runs_of_first[0]["bytes"] / 1e6
    print(f"\n{name} corpus: {megabytes:.1f} MB, medians of {len(runs_of_first)} interleaved runs, "
          "CPU time of the analysis calls\n")
    print("| what | CPU s | MB/s | vs ICU loop | terms | checksum | peak RSS MB |")
    print("|---|---:|---:|---:|---:|---|---:|")
    for label, runs in results.items():
        seconds = statistics.median(r["cpu_seconds"] for r in runs)
        checksums = sorted({r["checksum"] for r in runs})
        peak = max(r["peak_rss_kib"] for r in runs) / 1024
        print(f"| {label} | {seconds:.3f} | {megabytes / seconds:.1f} | {seconds / icu_median:.2f}x "
              f"| {runs[0]['terms']} | {'/'.join(checksums)} | {peak:.0f} |")
    modules = [f"{label}: {runs[0]['module']}" for label, runs in results.items() if "module" in runs[0]]
    if modules:
        print("\n" + "\n".join(modules))
    sys.stdout.flush()


REFERENCE_ENV = dict(os.environ, KORVANTA_REFERENCE="1")


def checksum_rows(driver, corpus, documents, env=None):
    output = subprocess.run([driver, "checksums", corpus, str(documents)], capture_output=True, text=True,
                            check=True, env=env).stdout
    return [json.loads(line) for line in output.splitlines()]


def checksums(args, cache):
    driver = str(Path(args.build) / "bench" / "bench_corpus")
    for name in CORPORA:
        corpus = str(build_corpus(name, cache))
        rows = checksum_rows(driver, corpus, args.documents)
        if not args.reference:
            for row in rows:
                print(f"{name} options {row['options']:3d}: {row['terms']} terms, checksum {row['checksum']}")
            continue
        reference = checksum_rows(driver, corpus, args.documents, REFERENCE_ENV)
        differing = 0
        for row, plain in zip(rows, reference):
            same = (row["terms"], row["checksum"]) == (plain["terms"], plain["checksum"])
            differing += not same
            print(f"{name} options {row['options']:3d}: {row['terms']} terms, checksum {row['checksum']}, "
                  f"reference mode {plain['checksum']} {'same' if same else 'DIFFERENT'}")
        fast_seconds = sum(row["cpu_seconds"] for row in rows)
        plain_seconds = sum(row["cpu_seconds"] for row in reference)
        print(f"{name}: {len(rows) - differing} of {len(rows)} option sets give the same checksum in "
              f"reference mode; CPU s over all sets {fast_seconds:.1f} default, {plain_seconds:.1f} "
              f"reference ({plain_seconds / fast_seconds:.1f}x)")
        sys.stdout.flush()


def memory(args, cache):
    corpus = str(build_corpus("english", cache))
    row = run_json([str(Path(args.build) / "bench" / "bench_corpus"), "memory", corpus, str(args.memory)])
    print(json.dumps(row))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--python", default=str(ROOT / ".venv" / "bin" / "python"))
    parser.add_argument("--before", help="another build folder, shown as before: rows")
    parser.add_argument("--before-python-path", help="PYTHONPATH holding the other build's _korvanta")
    parser.add_argument("--before-folding", action="store_true",
                        help="also the other build with ascii_folding (slow when it folds per call)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cache", default=str(ROOT / "build" / "corpus"))
    parser.add_argument("--checksums", action="store_true",
                        help="terms checksum for every option set (each combination of the booleans, with and "
                             "without word sets)")
    parser.add_argument("--reference", action="store_true",
                        help="also run in reference mode (KORVANTA_REFERENCE=1) and compare")
    parser.add_argument("--documents", type=int, default=0, metavar="N",
                        help="with --checksums, only the first N documents of each corpus (0: all)")
    parser.add_argument("--memory", type=int, metavar="MB", help="peak memory of analyze_terms on one text")
    args = parser.parse_args()
    packages = [package for corpus in CORPORA.values() for package in corpus]
    ensure_packages(packages)
    cache = Path(args.cache)
    if args.checksums:
        checksums(args, cache)
    elif args.memory:
        memory(args, cache)
    else:
        compare(args, cache)


if __name__ == "__main__":
    main()
