#!/usr/bin/env bash
# Builds the PostgreSQL extension (postgresql/) and installs it into the machine's PostgreSQL 15:
# installs postgresql-15 and postgresql-server-dev-15 with apt-get when they are missing, builds
# the korvanta library with CMake (static, position-independent) into build/postgresql, then
# the extension with PGXS. Installing needs root (or sudo without a password), since it writes
# into PostgreSQL's library and extension directories. Safe to run again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
log() { printf '[postgresql] %s\n' "$*" >&2; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo -n); fi

missing=()
for pkg in postgresql-15 postgresql-server-dev-15 libicu-dev pkg-config cmake g++ make; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if ((${#missing[@]})); then
    log "installing system packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

pg_config=/usr/lib/postgresql/15/bin/pg_config
jobs="${KORVANTA_BUILD_JOBS:-2}"
build="$root/build/postgresql"

log "building the korvanta library"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DKORVANTA_BUILD_PYTHON=OFF -DKORVANTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target korvanta -j "$jobs" >/dev/null

log "building the extension"
make_args=(-C "$root/postgresql" PG_CONFIG="$pg_config" KORVANTA_LIBRARY="$build/libkorvanta.a")
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    make_args+=(CXX="$CMAKE_CXX_COMPILER_LAUNCHER g++" CC="${CMAKE_C_COMPILER_LAUNCHER:-} gcc")
fi
make "${make_args[@]}" -j "$jobs" >/dev/null
log "installing into $("$pg_config" --pkglibdir)"
"${sudo[@]}" make "${make_args[@]}" install >/dev/null
