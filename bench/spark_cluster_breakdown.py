"""Where the warm time of examples/spark_terms.py's job goes on a cluster whose processes all
run on this machine: variants of the job (one part left out or replaced, or one setting
changed) run in one application, in interleaved rounds, each with its wall time, its task
count and the CPU time every process class spent on it (read from /proc: the driver, the
executors' JVMs, the executors' Python workers, the master and worker daemons). The
single-process library (`korvanta terms --jobs 1`) runs in the same rounds, so every ratio
comes from one run.

    spark-submit ... bench/spark_cluster_breakdown.py CORPUS_URL CORPUS_DIR OUTPUT_URL [--rounds N]

Submitted by bench/spark_cluster_throughput.sh --breakdown.
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import subprocess
import sys
import time
from collections.abc import Callable

import pyarrow as pa
from pyspark.sql import DataFrame, Observation, SparkSession
from pyspark.sql import functions
from pyspark.sql.types import ArrayType, StringType, StructField, StructType

from korvanta import spark
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

SETTINGS = TermExtractionSettings(AnalyzerSettings(), min_term_length=2, keep_numeric_terms=False)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
OWN_CONF = os.fsencode(f"SPARK_CONF_DIR={os.environ.get('SPARK_CONF_DIR', '')}")

# Process classes by a part of their command line; the driver's own Python is this process.
PROCESS_CLASSES = [
    ("executor JVMs", "CoarseGrainedExecutorBackend"),
    ("executor Python", "pyspark.daemon"),
    ("driver JVM", "org.apache.spark.deploy.SparkSubmit"),
    ("daemons", "org.apache.spark.deploy.master.Master"),
    ("daemons", "org.apache.spark.deploy.worker.Worker"),
]


def cpu_by_class() -> dict[str, float]:
    """CPU seconds so far of each process class: each process's own time and that of its
    children it has waited for (a Python worker that exits is counted by its daemon)."""
    totals: dict[str, float] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            # Only this cluster's processes: they all carry its configuration directory (others'
            # Spark runs on the machine do not).
            with open(f"/proc/{entry}/environ", "rb") as file:
                if OWN_CONF not in file.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{entry}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        name = "driver Python" if int(entry) == os.getpid() else next(
            (label for label, marker in PROCESS_CLASSES if marker in command), None)
        if name is None:
            continue
        # utime, stime, cutime, cstime: fields 14 to 17 of stat, 12 to 15 after the name.
        ticks = sum(int(value) for value in fields[11:15])
        totals[name] = totals.get(name, 0.0) + ticks / CLOCK_TICKS
    return totals


def text_frame(session: SparkSession, corpus: str, source: bool = True) -> DataFrame:
    frame = session.read.text(corpus)
    return frame.withColumn("source", functions.input_file_name()) if source else frame


def observed(frame: DataFrame) -> DataFrame:
    return frame.observe(Observation(), functions.count(functions.lit(1)).alias("rows"),
                         functions.sum(functions.octet_length("value")).alias("bytes"))


def identity_terms(frame: DataFrame) -> DataFrame:
    """The same mapInArrow round trip with a null terms column in place of korvanta's call."""
    schema = StructType([*frame.schema.fields, StructField("terms", ArrayType(StringType()))])
    terms_type = pa.list_(pa.string())

    def map_batches(batches):  # type: ignore[no-untyped-def]
        for batch in batches:
            yield pa.RecordBatch.from_arrays(batch.columns + [pa.nulls(batch.num_rows, terms_type)],
                                             schema=batch.schema.append(pa.field("terms", terms_type)))

    return frame.mapInArrow(map_batches, schema)


def parquet(output: str) -> Callable[[DataFrame], None]:
    return lambda frame: frame.write.mode("overwrite").parquet(output)


def parquet_without_dictionary(output: str) -> Callable[[DataFrame], None]:
    return lambda frame: frame.write.mode("overwrite").option("parquet.enable.dictionary", "false").parquet(output)


def noop(frame: DataFrame) -> None:
    frame.write.format("noop").mode("overwrite").save()


def variants(session: SparkSession, corpus: str, output: str) -> dict[str, tuple[dict[str, str], Callable[[], None]]]:
    """Each variant: the SQL settings it runs with and the job."""
    def job(source: bool = True, observe: bool = True, terms: Callable[[DataFrame], DataFrame] | None = None,
            columns: tuple[str, ...] = ("source", "terms"),
            write: Callable[[DataFrame], None] = parquet(output)) -> Callable[[], None]:
        def run() -> None:
            frame = text_frame(session, corpus, source)
            if observe:
                frame = observed(frame)
            extract = terms or (lambda documents: spark.extract_terms(documents, "value", SETTINGS))
            write(extract(frame).select(*[column for column in columns if source or column != "source"]))
        return run

    # The example's settings: each file counted by its bytes alone (no open cost), so that the
    # tasks hold about a core's share of the corpus each.
    example = {"spark.sql.files.openCostInBytes": "0"}
    scan_only = lambda frame: frame  # noqa: E731
    return {
        "example job": (example, job()),
        "Spark's default open cost": ({}, job()),
        "noop output": (example, job(write=noop)),
        "Parquet without dictionary": (example, job(write=parquet_without_dictionary(output))),
        "uncompressed Parquet": ({**example, "spark.sql.parquet.compression.codec": "none"}, job()),
        "no Observation": (example, job(observe=False)),
        "no source column": (example, job(source=False)),
        "maxRecordsPerBatch 2000": ({**example, "spark.sql.execution.arrow.maxRecordsPerBatch": "2000"}, job()),
        "identity mapInArrow": (example, job(terms=identity_terms)),
        "read + noop (JVM only)": (example, job(terms=scan_only, columns=("source", "value"), write=noop)),
        "korvanta + noop, bare": (example, job(source=False, observe=False, write=noop)),
    }


def task_count(session: SparkSession, group: str) -> int:
    tracker = session.sparkContext.statusTracker()
    count = 0
    for job_id in tracker.getJobIdsForGroup(group):
        job = tracker.getJobInfo(job_id)
        for stage_id in job.stageIds if job else []:
            stage = tracker.getStageInfo(stage_id)
            count += stage.numTasks if stage else 0
    return count


def single_process(corpus_dir: str) -> tuple[float, float]:
    """Wall and CPU seconds of `korvanta terms --jobs 1` over the corpus."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    subprocess.run([sys.executable, "-m", "korvanta", "terms", "--min-term-length", "2", "--no-keep-numeric-terms",
                    "--jobs", "1", *sorted(os.path.join(corpus_dir, name) for name in os.listdir(corpus_dir))],
                   stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main() -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("corpus", help="the corpus directory as Spark reads it (file://...)")
    parser.add_argument("corpus_dir", help="the same directory on this machine's file system")
    parser.add_argument("output", help="Parquet output path (replaced)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", help="variant names separated by semicolons to run (default: all)")
    arguments = parser.parse_args()

    session = SparkSession.builder.appName("korvanta-breakdown").getOrCreate()
    jobs = variants(session, arguments.corpus, arguments.output)
    if arguments.only:
        jobs = {name: jobs[name] for name in arguments.only.split(";")}
    megabytes = sum(os.path.getsize(os.path.join(arguments.corpus_dir, name))
                    for name in os.listdir(arguments.corpus_dir)) / 1e6
    jobs["example job"][1]()  # the executors' start-up, not measured

    walls: dict[str, list[float]] = {}
    cpus: dict[str, list[dict[str, float]]] = {}
    tasks: dict[str, int] = {}
    for round_number in range(arguments.rounds):
        wall, cpu = single_process(arguments.corpus_dir)
        walls.setdefault("single process", []).append(wall)
        cpus.setdefault("single process", []).append({"single process": cpu})
        for name, (conf, run) in jobs.items():
            for key, value in conf.items():
                session.conf.set(key, value)
            group = f"{name} {round_number}"
            session.sparkContext.setJobGroup(group, name)
            before = cpu_by_class()
            started = time.perf_counter()
            run()
            walls.setdefault(name, []).append(time.perf_counter() - started)
            after = cpu_by_class()
            cpus.setdefault(name, []).append({kind: after[kind] - before.get(kind, 0.0) for kind in after})
            tasks[name] = task_count(session, group)
            for key in conf:
                session.conf.unset(key)
        print(f"round {round_number + 1} done", file=sys.stderr)
    session.stop()

    kinds = ["executor JVMs", "executor Python", "driver JVM", "driver Python", "daemons"]
    single = statistics.median(walls["single process"])
    single_cpu = statistics.median(cpu["single process"] for cpu in cpus["single process"])
    print(f"corpus {megabytes:.1f} MB; {arguments.rounds} interleaved rounds, medians; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"single process: {single:.2f} s, {megabytes / single:.2f} MB/s, {single_cpu:.2f} CPU s "
          f"({single_cpu / megabytes * 1000:.0f} CPU ms/MB)")
    header = " ".join(f"{kind:>15s}" for kind in kinds)
    print(f"{'variant':26s} {'tasks':>5s} {'wall s':>7s} {'MB/s':>6s} {'ratio':>5s} {'CPU s':>6s} "
          f"{'CPU ms/MB':>9s} {'2-core ratio':>12s} | CPU s of: {header}")
    for name in jobs:
        wall = statistics.median(walls[name])
        by_kind = {kind: statistics.median(cpu.get(kind, 0.0) for cpu in cpus[name]) for kind in kinds}
        total = statistics.median(sum(cpu.get(kind, 0.0) for kind in kinds) for cpu in cpus[name])
        # What two free cores could give: all the job's CPU spread over both, against the single
        # process's CPU on one.
        bound = 2 * single_cpu / total if total else float("nan")
        print(f"{name:26s} {tasks[name]:5d} {wall:7.2f} {megabytes / wall:6.2f} {single / wall:5.2f} {total:6.2f} "
              f"{total / megabytes * 1000:9.0f} {bound:12.2f} | "
              + " ".join(f"{by_kind[kind]:15.2f}" for kind in kinds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
