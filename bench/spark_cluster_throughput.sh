#!/usr/bin/env bash
# Warm throughput of term extraction on a standalone Spark cluster of two 1-core workers (the
# daemons of scripts/test-spark-cluster.sh) against the single-process library
# (`korvanta terms --jobs 1`) on the same corpus and settings. Rounds are interleaved: each
# round runs the single process once and submits examples/spark_terms.py once with --runs 4
# (its first job includes the executors' start-up; the median of the 3 warm jobs is its
# figure). Medians over rounds are printed, with their ratio; the cluster's output of the last
# round is compared with a single-process run.
#
# With --breakdown, it submits bench/spark_cluster_breakdown.py instead: variants of the warm
# job in one application, with the CPU time of each process class, against the single process.
#
# Usage: bench/spark_cluster_throughput.sh [--breakdown] WHEEL [COPIES] [ROUNDS]
#   WHEEL: the CPython 3.10 wheel (for example the one scripts/test-spark-cluster.sh builds)
#   COPIES: copies of the fortunes corpus (bench/make-fortunes-corpus.sh), default 4 (24 MB)
set -euo pipefail

breakdown=false
if [ "${1:-}" = --breakdown ]; then
    breakdown=true
    shift
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wheel="$(cd "$(dirname "${1:?usage: bench/spark_cluster_throughput.sh [--breakdown] WHEEL [COPIES] [ROUNDS]}")" && pwd)/$(basename "$1")"
copies="${2:-4}"
rounds="${3:-3}"
cd "$root"
work="$root/build/spark-cluster-bench"
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=scripts/find-python.sh
source scripts/find-python.sh
# shellcheck source=scripts/spark-standalone.sh
source scripts/spark-standalone.sh
SPARK_HOME="$(.venv/bin/python -c 'import os, pyspark; print(os.path.dirname(pyspark.__file__))')"
export SPARK_HOME
trap 'spark_cluster_stop; rm -rf "$work/env" "$work/cluster"' EXIT

cd "$work"
"$(find_python 3.10)" -m venv env
env/bin/pip install -q --disable-pip-version-check "$wheel" pyarrow
"$root/.venv/bin/venv-pack" --quiet -p env -o korvanta-env.tar.gz
env/bin/pip install -q --disable-pip-version-check pandas
bash "$root/bench/make-fortunes-corpus.sh" corpus "$copies" >&2
spark_cluster_start "$work/cluster"
spark_cluster_wait

submit() {
    "${CLEAN_ENV[@]}" "$SPARK_HOME/bin/spark-submit" --master "$SPARK_MASTER_URL" \
        --archives korvanta-env.tar.gz#environment \
        --conf spark.pyspark.driver.python=env/bin/python \
        --conf spark.pyspark.python=./environment/bin/python \
        --conf spark.ui.enabled=false \
        "$@"
}

if $breakdown; then
    submit "$root/bench/spark_cluster_breakdown.py" "file://$work/corpus" "$work/corpus" \
        "file://$work/terms.parquet" --rounds "$rounds" ${BREAKDOWN_ONLY:+--only "$BREAKDOWN_ONLY"}
    exit 0
fi

for round in $(seq "$rounds"); do
    start=$EPOCHREALTIME
    env/bin/python -m korvanta terms --min-term-length 2 --no-keep-numeric-terms --jobs 1 corpus/* >/dev/null
    echo "single $(python3 -c "print($EPOCHREALTIME - $start)")" >>times.txt
    submit "$root/examples/spark_terms.py" "file://$work/corpus" "file://$work/terms.parquet" --runs 4 >spark.txt
    cat spark.txt >&2
    sed -n 's/^first job: \([0-9.]*\) s.*/first \1/p; s/^warm job: \([0-9.]*\) s.*/warm \1/p' spark.txt >>times.txt
    echo "round $round done" >&2
done

env/bin/python "$root/tests/spark_cluster/compare_terms.py" corpus terms.parquet
env/bin/python - "$(du -sb corpus | cut -f1)" "$rounds" <<'PY'
import os
import statistics
import sys

corpus_bytes, rounds = int(sys.argv[1]), sys.argv[2]
times: dict[str, list[float]] = {}
for line in open("times.txt"):
    kind, seconds = line.split()
    times.setdefault(kind, []).append(float(seconds))
megabytes = corpus_bytes / 1e6
median = {kind: statistics.median(values) for kind, values in times.items()}
print(f"corpus {megabytes:.1f} MB; {rounds} interleaved rounds, medians; load average {os.getloadavg()[0]:.1f} "
      f"on {os.cpu_count()} cores")
print(f"  {'single process (korvanta terms --jobs 1)':44s} {median['single']:7.2f} s {megabytes / median['single']:7.2f} MB/s")
print(f"  {'cluster, 2 workers x 1 core: first job':44s} {median['first']:7.2f} s {megabytes / median['first']:7.2f} MB/s")
print(f"  {'cluster, 2 workers x 1 core: warm job':44s} {median['warm']:7.2f} s {megabytes / median['warm']:7.2f} MB/s")
print(f"  warm cluster / single process: {median['single'] / median['warm']:.2f}x")
PY
