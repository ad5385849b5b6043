#!/usr/bin/env bash
# korvanta on a real Spark cluster on this machine: a standalone master and two workers (one
# core each) started as daemons with a clean environment, so that the executors can import
# korvanta only from the environment shipped with the job. Runs the commands of docs/spark.md:
#   1. packs a virtual environment holding the CPython 3.10 wheel and pyarrow (venv-pack -p);
#   2. submits examples/spark_terms.py with it and compares its Parquet output with a
#      single-process run of the library;
#   3. submits tests/spark_cluster/queries_job.py: analyze_queries with a rule file that
#      includes another from a subdirectory, equal to the driver's own results, and a broken
#      rule file reported on the driver with its location before any job.
# The daemons are stopped and their directories removed whatever happens.
#
# Usage: scripts/test-spark-cluster.sh [WHEEL]   (without WHEEL, the wheel is built and repaired)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
work="$root/build/spark-cluster"
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=scripts/find-python.sh
source scripts/find-python.sh
# shellcheck source=scripts/spark-standalone.sh
source scripts/spark-standalone.sh

finish() {
    local status=$?
    if ((status != 0)) && [ -d "$work/cluster/logs" ]; then
        echo "--- last lines of the daemons' logs" >&2
        tail -n 30 "$work"/cluster/logs/*.out >&2 || true
    fi
    echo "--- $((SECONDS - started)) s: stopping the cluster" >&2
    spark_cluster_stop
    rm -rf "$work/env" "$work/cluster"
    echo "test-spark-cluster: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - started)) s" >&2
}
trap finish EXIT

# The wheel: given, or built from this tree and repaired to carry its ICU libraries.
wheel="${1:-}"
if [ -z "$wheel" ]; then
    .venv/bin/python -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps -w "$work/raw" .
    PATH="$root/.venv/bin:$PATH" auditwheel repair -w "$work/wheel" "$work"/raw/*.whl >"$work/repair.log" 2>&1 ||
        { cat "$work/repair.log" >&2; exit 1; }
    wheel="$(ls "$work"/wheel/*.whl)"
fi
wheel="$(cd "$(dirname "$wheel")" && pwd)/$(basename "$wheel")"
step() { echo "--- $((SECONDS - started)) s: $*" >&2; }

# The Spark installation: pip's pyspark carries Spark's jars, bin/ and sbin/spark-daemon.sh.
SPARK_HOME="$(.venv/bin/python -c 'import os, pyspark; print(os.path.dirname(pyspark.__file__))')"
export SPARK_HOME
# The daemons start while the environment is packed.
step "starting the cluster"
spark_cluster_start "$work/cluster"

# --- the commands of docs/spark.md, from here on run in the job's directory
step "packing the environment"
cd "$work"
python3_10="$(find_python 3.10)"
"$python3_10" -m venv env
env/bin/pip install -q --disable-pip-version-check "$wheel" pyarrow
"$root/.venv/bin/venv-pack" --quiet -p env -o korvanta-env.tar.gz
if env/bin/python -c 'import pyspark' 2>/dev/null; then
    echo "error: the packed environment holds pyspark; the executors must take Spark's own" >&2
    exit 1
fi
echo "packed environment: $(du -m korvanta-env.tar.gz | cut -f1) MB packed" >&2
# The driver plans mapInArrow through pyspark's pandas checks, so its environment (and only
# its) also needs pandas; the executors' environment goes without.
env/bin/pip install -q --disable-pip-version-check pandas

# Small data on storage every node reaches (one machine: its own file system).
mkdir -p corpus rules/synonyms
"$python3_10" - corpus queries.txt <<'PY'
import random
import sys

corpus, queries = sys.argv[1:]
words = ("The cats' running shoes NYC big apple TV laptops café naïve Straße ＡＢＣ foo:bar U.S.A. don't 3.14 "
         "42 wi-fi 東京 🙂 über of news televisions cellphone search engines index documents").split()
rng = random.Random(20261215)
for index in range(4):
    with open(f"{corpus}/part-{index}.txt", "w", encoding="utf-8") as file:
        for _ in range(2000):
            file.write(" ".join(rng.choice(words) for _ in range(rng.randrange(40))) + "\n")
with open(queries, "w", encoding="utf-8") as file:
    for _ in range(400):
        file.write(" ".join(rng.choice(["", "+", "-", '"']) + rng.choice(words) for _ in range(rng.randrange(1, 5))))
        file.write("\n")
PY
cp "$root/examples/rules/common.rules" rules/synonyms/common.rules
printf 'NYC -> new york city;\nbig apple -> nyc;\ninclude "synonyms/common.rules";\nwi-fi -> wifi;\n' >rules/main.rules
printf 'tv => television;\n\ninclude "synonyms/missing.rules";\n' >rules/broken.rules

spark_cluster_wait
step "cluster up: $SPARK_MASTER_URL, 2 workers of 1 core"

submit() {
    "${CLEAN_ENV[@]}" "$SPARK_HOME/bin/spark-submit" --master "$SPARK_MASTER_URL" \
        --archives korvanta-env.tar.gz#environment \
        --conf spark.pyspark.driver.python=env/bin/python \
        --conf spark.pyspark.python=./environment/bin/python \
        --conf spark.ui.enabled=false \
        "$@"
}

step "submitting examples/spark_terms.py"
submit "$root/examples/spark_terms.py" "file://$work/corpus" "file://$work/terms.parquet"
env/bin/python "$root/tests/spark_cluster/compare_terms.py" corpus terms.parquet

step "submitting tests/spark_cluster/queries_job.py"
submit "$root/tests/spark_cluster/queries_job.py" "file://$work/queries.txt" "$work/rules/main.rules" \
    "$work/rules/broken.rules" "$work/cluster/work-1" "$work/cluster/work-2"
