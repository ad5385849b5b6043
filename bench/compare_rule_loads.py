#!/usr/bin/env python3
"""Rule loading as the tools do it against the plain located load: the UTF-8 check, the bounds,
the interrupt checks and the file stamps of query.RuleFileLoader cost next to nothing.

Writes a rule set of --rules rules (a top file that includes --files files, ASCII rules with
some non-ASCII ones), then loads it with RewriteLoader.load_file_with_sources and with
RuleFileLoader.load, interleaved round after round, and prints the median wall time of each,
their ratio, the load average, and a checksum of the rules each returned (equal checksums mean
equal rules in equal order).

    .venv/bin/python bench/compare_rule_loads.py --rules 300000 --rounds 7
"""

import argparse
import hashlib
import os
import statistics
import tempfile
import time
from pathlib import Path

from _korvanta import query


def write_rule_set(directory: Path, rules: int, files: int) -> Path:
    per_file = rules // files
    for number in range(files):
        lines = []
        for index in range(number * per_file, (number + 1) * per_file):
            lines.append(f"w{index} -> x{index % 97};" if index % 10 else f"café{index} => naïve {index};")
        (directory / f"part{number}.rules").write_text("\n".join(lines) + "\n", encoding="utf-8")
    top = directory / "top.rules"
    top.write_text("".join(f'include "part{number}.rules";\n' for number in range(files)), encoding="utf-8")
    return top


def checksum(rules) -> str:
    digest = hashlib.sha256()
    for rule in rules:
        digest.update(f"{rule.definition.match}\0{rule.definition.rewrite}\0{int(rule.definition.kind)}\0"
                      f"{rule.source.file}:{rule.source.line}\n".encode())
    return digest.hexdigest()[:16]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rules", type=int, default=300_000)
    parser.add_argument("--files", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        top = str(write_rule_set(Path(directory), arguments.rules, arguments.files))
        contenders = {
            "RewriteLoader.load_file_with_sources": lambda: query.RewriteLoader().load_file_with_sources(top),
            "RuleFileLoader.load": lambda: query.RuleFileLoader().load(top).rules,
        }
        times: dict[str, list[float]] = {name: [] for name in contenders}
        sums: dict[str, str] = {}
        for _ in range(arguments.rounds):
            for name, load in contenders.items():
                started = time.perf_counter()
                rules = load()
                times[name].append(time.perf_counter() - started)
                sums[name] = checksum(rules)
                del rules
        base = statistics.median(times["RewriteLoader.load_file_with_sources"])
        print(f"{arguments.rules} rules in {arguments.files} files, {arguments.rounds} rounds, "
              f"load average {os.getloadavg()[0]:.1f}")
        for name in contenders:
            median = statistics.median(times[name])
            print(f"{name:40s} {median * 1000:8.1f} ms  x{median / base:5.2f}  checksum {sums[name]}")


if __name__ == "__main__":
    main()
