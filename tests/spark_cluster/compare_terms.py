"""Compares the Parquet output of examples/spark_terms.py (one row per line: its source file
and its terms) with a single-process run of the library over the same corpus, with the
example's default settings. Spark keeps no line order, so each file's term lists are compared
as sorted lists: equal means the same documents gave the same terms.

    python compare_terms.py CORPUS_DIR TERMS_PARQUET
"""

import collections
import os
import sys
from urllib.parse import unquote, urlparse

import pyarrow.parquet as parquet

from korvanta import plain
from korvanta.settings import AnalyzerSettings, TermExtractionSettings


def main() -> int:
    corpus, output = sys.argv[1:]
    settings = TermExtractionSettings(AnalyzerSettings(), min_term_length=2, keep_numeric_terms=False)
    single: dict[str, list[list[str]]] = collections.defaultdict(list)
    for name in sorted(os.listdir(corpus)):
        path = os.path.realpath(os.path.join(corpus, name))
        with open(path, encoding="utf-8", newline="") as file:
            for line in file.read().split("\n")[:-1]:
                single[path].append(plain.extract(settings, line))

    table = parquet.read_table(output, columns=["source", "terms"])
    clustered: dict[str, list[list[str]]] = collections.defaultdict(list)
    for source, terms in zip(table.column("source").to_pylist(), table.column("terms").to_pylist()):
        clustered[os.path.realpath(unquote(urlparse(source).path))].append(terms)

    for lists in (*single.values(), *clustered.values()):
        lists.sort()
    documents = sum(len(lists) for lists in single.values())
    terms = sum(len(terms) for lists in single.values() for terms in lists)
    same = single == clustered
    print(f"single process: {documents} documents, {terms} terms; cluster output equal: {same}")
    return 0 if same and terms > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
