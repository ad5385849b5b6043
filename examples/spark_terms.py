"""Extract index terms from a corpus directory on Spark into a Parquet file, and print the
throughput of the first job and of the same job run again on the warm workers.

Every line of every file under CORPUS_DIR is one document (with --whole-files, every file
is). The output has one row per document: its source file, its line text (with --keep-text)
and its terms, an array of strings.

    python examples/spark_terms.py CORPUS_DIR OUTPUT.parquet [--master local[2]]

On a cluster, submit it with the wheel for the executors' Python (see the README).
"""

import argparse
import os
import sys
import time

from pyspark.sql import SparkSession
from pyspark.sql.functions import input_file_name

from korvanta import spark
from korvanta.settings import AnalyzerSettings, TermExtractionSettings


def corpus_bytes(directory: str) -> int:
    return sum(os.path.getsize(os.path.join(folder, name))
               for folder, _, names in os.walk(directory) for name in names)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus", help="directory of UTF-8 text files")
    parser.add_argument("output", help="Parquet output path (replaced if it exists)")
    parser.add_argument("--master", help="Spark master, for example local[2]; default: spark-submit's")
    parser.add_argument("--whole-files", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--keep-text", action="store_true", help="keep each document's text in the output")
    parser.add_argument("--min-term-length", type=int, default=2)
    parser.add_argument("--ascii-folding", action="store_true")
    arguments = parser.parse_args()

    settings = TermExtractionSettings(AnalyzerSettings(ascii_folding=arguments.ascii_folding),
                                      min_term_length=arguments.min_term_length, keep_numeric_terms=False)

    started = time.perf_counter()
    builder = SparkSession.builder.appName("korvanta-terms")
    if arguments.master:
        builder = builder.master(arguments.master)
    session = builder.getOrCreate()
    session_ready = time.perf_counter()

    documents = (session.read.option("wholetext", arguments.whole_files).text(arguments.corpus)
                 .withColumn("source", input_file_name()))
    terms = spark.extract_terms(documents, "value", settings)
    columns = ["source", "value", "terms"] if arguments.keep_text else ["source", "terms"]
    # The first job starts the Python workers and loads the module in each; the second, the
    # same job again, finds them running, as every later job of a long session does.
    job_seconds = []
    for _ in range(2):
        job_started = time.perf_counter()
        terms.select(*columns).write.mode("overwrite").parquet(arguments.output)
        job_seconds.append(time.perf_counter() - job_started)

    written_rows = session.read.parquet(arguments.output)
    document_count = written_rows.count()
    total = written_rows.selectExpr("sum(size(terms)) as n").first()
    term_count = (total["n"] if total is not None else 0) or 0
    session.stop()

    megabytes = corpus_bytes(arguments.corpus) / 1e6
    print(f"{document_count} documents, {megabytes:.1f} MB, {term_count} terms -> {arguments.output}")
    for name, seconds in (("extraction job", job_seconds[0]), ("warm job", job_seconds[1])):
        print(f"{name}: {seconds:.2f} s, {document_count / seconds:,.0f} documents/s, {megabytes / seconds:.2f} MB/s"
              + (f" (session start {session_ready - started:.1f} s not counted)" if name == "extraction job" else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
