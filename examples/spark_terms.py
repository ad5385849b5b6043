"""Extract index terms from a corpus directory on Spark into a Parquet file, and print the
throughput of the first job and of the same job run again on the warm workers.

Every line of every file under CORPUS_DIR is one document (with --whole-files, every file
is). The output has one row per document: its source file, its line text (with --keep-text)
and its terms, an array of strings.

    python examples/spark_terms.py CORPUS_DIR OUTPUT.parquet [--master local[2]]

The input is measured where it is read: the rows and bytes of text the job processed, counted
by the executors. The job runs twice by default (--runs): the first run includes the
executors' start-up, the later (warm) ones show the throughput of a running application.

On a cluster, submit it with spark-submit and a packed environment for the executors' Python
(see docs/spark.md).
"""

import argparse
import os
import statistics
import sys
import time

from pyspark.sql import DataFrame, Observation, SparkSession
from pyspark.sql import functions

from korvanta import spark
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

OPEN_COST = "spark.sql.files.openCostInBytes"


def extraction_job(documents: DataFrame, settings: TermExtractionSettings, columns: list[str],
                   output: str) -> tuple[float, int, int]:
    """Runs the job once: its seconds, and the rows and UTF-8 bytes of text it read, counted by
    the executors as the rows went through (whatever the input's file system)."""
    observed = Observation("input")
    measured = documents.observe(observed, functions.count(functions.lit(1)).alias("rows"),
                                 functions.sum(functions.octet_length("value")).alias("bytes"))
    started = time.perf_counter()
    spark.extract_terms(measured, "value", settings).select(*columns).write.mode("overwrite").parquet(output)
    seconds = time.perf_counter() - started
    metrics = observed.get
    return seconds, int(metrics["rows"] or 0), int(metrics["bytes"] or 0)


def main() -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("corpus", help="directory of UTF-8 text files (any path Spark reads: file://, hdfs://, ...)")
    parser.add_argument("output", help="Parquet output path (replaced if it exists)")
    parser.add_argument("--master", help="Spark master, for example local[2]; default: spark-submit's")
    parser.add_argument("--whole-files", action="store_true", help="one document per file instead of per line")
    parser.add_argument("--keep-text", action="store_true", help="keep each document's text in the output")
    parser.add_argument("--min-term-length", type=int, default=2)
    parser.add_argument("--ascii-folding", action="store_true")
    parser.add_argument("--runs", type=int, default=2,
                        help="run the job this many times in one application (default: 2): the first "
                             "includes the executors' start-up, the later ones are warm")
    arguments = parser.parse_args()

    settings = TermExtractionSettings(AnalyzerSettings(ascii_folding=arguments.ascii_folding),
                                      min_term_length=arguments.min_term_length, keep_numeric_terms=False)

    started = time.perf_counter()
    builder = SparkSession.builder.appName("korvanta-terms")
    if arguments.master:
        builder = builder.master(arguments.master)
    if arguments.master and arguments.master.startswith("local"):
        # Local workers start `python3` from PATH unless told otherwise, which may be another
        # version than this one, or lack korvanta: they run this interpreter. (A cluster names
        # its executors' interpreter with spark.pyspark.python.)
        os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    session = builder.getOrCreate()
    session_ready = time.perf_counter()
    # A corpus of many small files: Spark counts 4 MB for opening each file by default, so 24 MB
    # of 100 KB files become 8 tasks or more, and every task costs the executors a Parquet
    # writer, an output file and a Python task set-up besides its rows. Counting each file by its
    # bytes alone gives about a core's share of the corpus per task. A value given to
    # spark-submit is kept.
    if not session.sparkContext.getConf().contains(OPEN_COST):
        session.conf.set(OPEN_COST, "0")

    documents = (session.read.option("wholetext", arguments.whole_files).text(arguments.corpus)
                 .withColumn("source", functions.input_file_name()))
    columns = ["source", "value", "terms"] if arguments.keep_text else ["source", "terms"]
    runs = [extraction_job(documents, settings, columns, arguments.output) for _ in range(max(1, arguments.runs))]

    written_rows = session.read.parquet(arguments.output)
    document_count = written_rows.count()
    total = written_rows.selectExpr("sum(size(terms)) as n").first()
    term_count = (total["n"] if total is not None else 0) or 0
    session.stop()

    _, rows, text_bytes = runs[0]
    megabytes = text_bytes / 1e6
    print(f"{document_count} documents, {megabytes:.1f} MB of text read, {term_count} terms -> {arguments.output}")

    def rate(label: str, seconds: float) -> str:
        return (f"{label}: {seconds:.2f} s, {rows / seconds:,.0f} documents/s, "
                f"{megabytes / seconds:.2f} MB/s")

    print(rate("first job", runs[0][0]) + f" (executors' start-up included; session start "
          f"{session_ready - started:.1f} s not counted)")
    if len(runs) > 1:
        warm = statistics.median(seconds for seconds, _, _ in runs[1:])
        print(rate("warm job", warm) + f" (median of {len(runs) - 1})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
