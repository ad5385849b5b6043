"""Compares the Parquet output of examples/spark_terms.py (one row per line: its source file,
line number and terms) with a single-process run of the library over the same corpus, with the
example's default settings (the command line's): equal means every line gave the same terms.

    python compare_terms.py CORPUS_DIR TERMS_PARQUET
"""

import os
import sys
from urllib.parse import unquote, urlparse

import pyarrow.parquet as parquet

from korvanta import plain
from korvanta.settings import TermExtractionSettings


def main() -> int:
    corpus, output = sys.argv[1:]
    settings = TermExtractionSettings()
    single: dict[tuple[str, int], list[str]] = {}
    for name in sorted(os.listdir(corpus)):
        path = os.path.realpath(os.path.join(corpus, name))
        with open(path, "rb") as file:
            lines = file.read().decode("utf-8", "replace").split("\n")
        if lines[-1] == "":
            lines.pop()  # a final line feed starts no line
        for number, line in enumerate(lines, 1):
            single[path, number] = plain.extract(settings, line)

    table = parquet.read_table(output, columns=["source", "line", "terms"])
    clustered = {(os.path.realpath(unquote(urlparse(source).path)), line): terms for source, line, terms in
                 zip(table.column("source").to_pylist(), table.column("line").to_pylist(),
                     table.column("terms").to_pylist())}

    documents = len(single)
    terms = sum(len(terms) for terms in single.values())
    same = single == clustered and len(clustered) == table.num_rows
    print(f"single process: {documents} documents, {terms} terms; cluster output equal: {same}")
    return 0 if same and terms > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
