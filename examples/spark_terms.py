"""Extract index terms from a corpus directory on Spark into a Parquet file, and print the
throughput of the first job and of the same job run again on the warm workers.

Every line of every file under CORPUS_DIR is one document (with --per-file, every file is),
as for `korvanta terms`: lines end at line feeds, and the extraction options are the command
line's flags with its defaults. The output has one row per document: its source file, its
line number (from 1; not with --per-file), its text (with --keep-text) and its terms, an
array of strings. Source and line join each row back to its document.

    python examples/spark_terms.py CORPUS_DIR OUTPUT.parquet [--master local[2]] [korvanta terms options]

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

from pyspark.sql import DataFrame, Observation, SparkSession, Window
from pyspark.sql import functions

from korvanta import spark
from korvanta.cli.arguments import add_analyzer_arguments, add_extraction_arguments, extraction_settings
from korvanta.settings import TermExtractionSettings

OPEN_COST = "spark.sql.files.openCostInBytes"


def numbered_lines(session: SparkSession, corpus: str) -> DataFrame:
    """Every line of every file: source (the file's path), line (its number in the file, from
    1) and value (its text, without the line feed).

    Spark reads a large file in blocks, several tasks at once, and keeps no line count across
    them. Each row gets an id that rises by one from row to row within a task's partition,
    and a block's lines are read in order by one task: a line's number in its block is its id
    less the block's first id. A small second pass counts each block's lines, and the blocks
    before a block in its file give the number of its first line."""
    rows = (session.read.option("lineSep", "\n").text(corpus)
            .select(functions.col("_metadata.file_path").alias("source"),
                    functions.col("_metadata.file_block_start").alias("block"),
                    functions.monotonically_increasing_id().alias("row"), "value"))
    earlier_blocks = Window.partitionBy("source").orderBy("block").rowsBetween(Window.unboundedPreceding, -1)
    blocks = (rows.groupBy("source", "block")
              .agg(functions.min("row").alias("first_row"), functions.count(functions.lit(1)).alias("lines"))
              .withColumn("first_line", functions.coalesce(functions.sum("lines").over(earlier_blocks),
                                                           functions.lit(0)) + 1))
    return (rows.join(functions.broadcast(blocks.select("source", "block", "first_row", "first_line")),
                      ["source", "block"])
            .select("source", (functions.col("first_line") + functions.col("row") - functions.col("first_row"))
                    .alias("line"), "value"))


def whole_files(session: SparkSession, corpus: str) -> DataFrame:
    """Every file as one document: source and value."""
    return (session.read.text(corpus, wholetext=True)
            .select(functions.col("_metadata.file_path").alias("source"), "value"))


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


def argument_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("corpus", help="directory of UTF-8 text files (any path Spark reads: file://, hdfs://, ...)")
    parser.add_argument("output", help="Parquet output path (replaced if it exists)")
    parser.add_argument("--master", help="Spark master, for example local[2]; default: spark-submit's")
    parser.add_argument("--per-file", "--whole-files", dest="per_file", action="store_true",
                        help="one document per file instead of per line")
    parser.add_argument("--keep-text", action="store_true", help="keep each document's text in the output")
    parser.add_argument("--runs", type=int, default=2,
                        help="run the job this many times in one application (default: 2): the first "
                             "includes the executors' start-up, the later ones are warm")
    # The command line's options, defaults and checks: the same flags give the same terms.
    add_extraction_arguments(parser)
    add_analyzer_arguments(parser)
    return parser


def run(session: SparkSession, arguments: argparse.Namespace) -> list[tuple[float, int, int]]:
    """Runs the job --runs times on the session; each run's seconds, rows and bytes."""
    settings = extraction_settings(arguments)
    settings.build()  # invalid options fail here, before Spark starts any job
    # A corpus of many small files: Spark counts 4 MB for opening each file by default, so 24 MB
    # of 100 KB files become 8 tasks or more, and every task costs the executors a Parquet
    # writer, an output file and a Python task set-up besides its rows. Counting each file by its
    # bytes alone gives about a core's share of the corpus per task. A value given to
    # spark-submit is kept.
    if not session.sparkContext.getConf().contains(OPEN_COST):
        session.conf.set(OPEN_COST, "0")
    if arguments.per_file:
        documents = whole_files(session, arguments.corpus)
        columns = ["source"]
    else:
        documents = numbered_lines(session, arguments.corpus)
        columns = ["source", "line"]
    columns += ["value", "terms"] if arguments.keep_text else ["terms"]
    return [extraction_job(documents, settings, columns, arguments.output) for _ in range(max(1, arguments.runs))]


def main() -> int:
    arguments = argument_parser().parse_args()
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
    runs = run(session, arguments)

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
