#!/usr/bin/env bash
# The PostgreSQL stage: builds and installs the extension (scripts/build-postgresql-extension.sh),
# starts a throwaway PostgreSQL 15 cluster as the unprivileged user "nobody" (initdb in a
# temporary directory, listening only on a Unix socket in that directory), runs the tests in
# tests/postgresql against it, and stops and removes the cluster on every exit, a failure or an
# interrupt included. Extra arguments go to pytest; with `--run COMMAND...` the command runs
# against the cluster instead of the tests (the benchmark does:
# `bash scripts/test-postgresql.sh --run .venv/bin/python bench/bench_postgresql.py`).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
log() { printf '[postgresql] %s\n' "$*" >&2; }

bash scripts/build-postgresql-extension.sh

bin=/usr/lib/postgresql/15/bin
user=nobody
cluster="$(mktemp -d /tmp/korvanta-pg.XXXXXX)"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown "$user" "$cluster"
    as_user=(runuser -u "$user" --)
fi

stop_cluster() {
    if [ -f "$cluster/data/postmaster.pid" ]; then
        "${as_user[@]}" "$bin/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$cluster"
}
trap stop_cluster EXIT
trap 'exit 130' INT TERM

log "starting a throwaway cluster in $cluster"
"${as_user[@]}" "$bin/initdb" -D "$cluster/data" -U korvanta --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_user[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w \
    -o "-c listen_addresses='' -k $cluster -c fsync=off -c max_connections=30" start >/dev/null ||
    { cat "$cluster/server.log" >&2; exit 1; }

export KORVANTA_POSTGRES_DSN="host=$cluster user=korvanta dbname=postgres"
if [ "${1:-}" = "--run" ]; then
    shift
    "$@"
else
    cd tests/postgresql
    "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider "$@"
fi
