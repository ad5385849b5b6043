"""Submitted by scripts/test-spark-cluster.sh to the standalone cluster, with the same recipe as
the term extraction example. Checks, in one application:

- every executor's Python is the shipped environment's, and imports korvanta from it (from
  under a worker's directory), never from the machine's own Python;
- analyze_queries with a rule file that includes another from a subdirectory gives, row for
  row, what the driver computes in one process, with the rules shipped in the job and with
  the file read by the executors (ship_rule_file=False; one machine is a shared file system);
- a broken rule file is reported on the driver with its FILE:LINE before any job starts.

    spark-submit ... queries_job.py QUERIES_FILE RULE_FILE BROKEN_RULE_FILE WORKER_DIR...
"""

import json
import os
import sys
import time
from collections.abc import Iterator

from pyspark.sql import SparkSession

from korvanta import plain, query, spark
from korvanta.settings import QueryAnalysisSettings


def executor_imports(_: Iterator[object]) -> Iterator[tuple[str, str, str]]:
    import _korvanta
    import korvanta
    time.sleep(0.5)  # long enough that one executor cannot take every task
    yield sys.executable, os.path.realpath(korvanta.__file__), os.path.realpath(_korvanta.__file__)


def main() -> int:
    queries_file, rule_file, broken_rule_file, *worker_dirs = sys.argv[1:]
    session = SparkSession.builder.appName("korvanta-cluster-queries").getOrCreate()
    context = session.sparkContext
    failures = []

    # One task per executor core and then some, so both executors report.
    imports = set(context.parallelize(range(8), 8).mapPartitions(executor_imports).collect())
    roots = tuple(os.path.realpath(path) + os.sep for path in worker_dirs)
    for executable, package, module in sorted(imports):
        print(f"executor python {executable}: korvanta from {package}, _korvanta from {module}")
        if not (package.startswith(roots) and module.startswith(roots)):
            failures.append(f"an executor imported korvanta from outside the workers' directories: {package}")
    if len({path.split(os.sep + "app-")[0] for _, path, _ in imports}) < 2:
        failures.append("the tasks did not reach both workers")

    settings = QueryAnalysisSettings(rule_file=rule_file)
    frame = session.read.text(queries_file).repartition(4)
    texts = [row["value"] for row in frame.collect()]
    want = sorted(json.dumps([text, plain.analyze_query(settings, text)], sort_keys=True) for text in texts)
    fired = sum(bool(alternative) for text in texts
                for clause in plain.analyze_query(settings, text)["clauses"] for alternative in clause["alternatives"])
    for ship in (True, False):
        rows = spark.analyze_queries(frame, "value", settings, ship_rule_file=ship).collect()
        got = sorted(json.dumps([row["value"], row["analyzed"].asDict(recursive=True)], sort_keys=True) for row in rows)
        same = got == want
        print(f"analyze_queries (ship_rule_file={ship}): {len(rows)} queries, equal to the driver's: {same}")
        if not same:
            failures.append(f"analyze_queries with ship_rule_file={ship} differs from the driver's results")
    print(f"alternatives from the rules in the driver's results: {fired}")
    if fired == 0:
        failures.append("no rule fired: the comparison shows nothing")

    context.setJobGroup("broken-rules", "a broken rule file")
    try:
        spark.analyze_queries(frame, "value", QueryAnalysisSettings(rule_file=broken_rule_file))
        failures.append("a broken rule file was not reported")
    except (query.InvalidRewriteError, query.RewriteFileError) as error:
        print(f"broken rule file, reported on the driver: {error.filename}:{error.lineno}: {error}")
        jobs = context.statusTracker().getJobIdsForGroup("broken-rules")
        if error.lineno is None or jobs:
            failures.append(f"the broken rule file was reported without a line, or after {len(jobs)} jobs")

    session.stop()
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
