# Sourced by scripts/test-spark-cluster.sh and bench/spark_cluster_throughput.sh: a Spark
# standalone cluster on this machine, as separate daemons (a master and two workers of one core
# each, bound to 127.0.0.1), started with pip's pyspark as the Spark installation and a clean
# environment, so that nothing of the caller's Python (PATH, PYTHONPATH, VIRTUAL_ENV) reaches
# the executors. Everything lives under one directory, removed by spark_cluster_stop.
#
#   spark_cluster_start DIR    starts the daemons (SPARK_HOME set); sets SPARK_MASTER_URL and
#                              the array CLEAN_ENV, the command prefix for a clean environment
#   spark_cluster_wait         waits until both workers have registered with the master
#   spark_cluster_stop         stops the daemons it started and removes DIR's daemon files

# The variables a daemon or spark-submit gets; everything else of the caller is left out.
spark_clean_env() {
    local dir="$1"
    CLEAN_ENV=(env -i "HOME=$dir/home" "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
               "LANG=C.UTF-8" "SPARK_HOME=$SPARK_HOME" "SPARK_CONF_DIR=$dir/conf" "SPARK_LOG_DIR=$dir/logs"
               "SPARK_PID_DIR=$dir/pids" "SPARK_LOCAL_IP=127.0.0.1" "SPARK_LOCAL_DIRS=$dir/local"
               "SPARK_IDENT_STRING=korvanta")
}

spark_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

spark_cluster_start() {
    SPARK_CLUSTER_DIR="$1"
    local dir="$SPARK_CLUSTER_DIR"
    mkdir -p "$dir/home" "$dir/conf" "$dir/logs" "$dir/pids" "$dir/local" "$dir/work-1" "$dir/work-2"
    spark_clean_env "$dir"
    # Errors only in the daemons' and the drivers' logs: what the scripts print stays readable.
    printf 'rootLogger.level = error\nrootLogger.appenderRef.stdout.ref = console\nappender.console.type = Console\nappender.console.name = console\nappender.console.target = SYSTEM_ERR\nappender.console.layout.type = PatternLayout\nappender.console.layout.pattern = %%d{HH:mm:ss} %%p %%c{1}: %%m%%n\n' >"$dir/conf/log4j2.properties"
    printf 'spark.ui.showConsoleProgress false\n' >"$dir/conf/spark-defaults.conf"
    local port ui_port
    port="$(spark_free_port)"
    ui_port="$(spark_free_port)"
    SPARK_MASTER_URL="spark://127.0.0.1:$port"
    SPARK_CLUSTER_DAEMONS=()
    "${CLEAN_ENV[@]}" "$SPARK_HOME/sbin/spark-daemon.sh" start org.apache.spark.deploy.master.Master 1 \
        --host 127.0.0.1 --port "$port" --webui-port "$ui_port" >/dev/null
    SPARK_CLUSTER_DAEMONS+=("org.apache.spark.deploy.master.Master 1")
    local worker
    for worker in 1 2; do
        # Workers remove the files of finished applications (the unpacked environment among them).
        "${CLEAN_ENV[@]}" SPARK_WORKER_OPTS="-Dspark.worker.cleanup.enabled=true -Dspark.worker.cleanup.appDataTtl=60" \
            "$SPARK_HOME/sbin/spark-daemon.sh" start org.apache.spark.deploy.worker.Worker "$worker" \
            --host 127.0.0.1 --cores 1 --memory 1g --webui-port "$(spark_free_port)" \
            --work-dir "$dir/work-$worker" "$SPARK_MASTER_URL" >/dev/null
        SPARK_CLUSTER_DAEMONS+=("org.apache.spark.deploy.worker.Worker $worker")
    done
    SPARK_MASTER_UI_PORT="$ui_port"
}

spark_cluster_wait() {
    # Both workers are alive at the master when its web UI's JSON says so.
    local waited=0
    until python3 - "http://127.0.0.1:$SPARK_MASTER_UI_PORT/json/" <<'PY' 2>/dev/null
import json
import sys
import urllib.request

with urllib.request.urlopen(sys.argv[1], timeout=2) as response:
    sys.exit(json.load(response).get("aliveworkers", 0) < 2)
PY
    do
        if ((waited >= 120)); then
            echo "error: the Spark workers did not register with the master in 60 s" >&2
            return 1
        fi
        sleep 0.5
        waited=$((waited + 1))
    done
}

spark_cluster_stop() {
    local dir="${SPARK_CLUSTER_DIR:-}"
    [ -n "$dir" ] || return 0
    spark_clean_env "$dir"
    local daemon pids=() pid_file waited
    for pid_file in "$dir"/pids/*.pid; do
        if [ -f "$pid_file" ]; then pids+=("$(cat "$pid_file")"); fi
    done
    for daemon in "${SPARK_CLUSTER_DAEMONS[@]}"; do
        # shellcheck disable=SC2086 # the class name and the instance number
        "${CLEAN_ENV[@]}" "$SPARK_HOME/sbin/spark-daemon.sh" stop $daemon >/dev/null 2>&1 || true
    done
    # The daemons stop their executors on the way out; their directories go once they are gone.
    for pid in "${pids[@]}"; do
        waited=0
        while kill -0 "$pid" 2>/dev/null && ((waited < 60)); do
            sleep 0.5
            waited=$((waited + 1))
        done
    done
    rm -rf "$dir/work-1" "$dir/work-2" "$dir/local" "$dir/pids" "$dir/home" || true
    SPARK_CLUSTER_DIR=""
}
