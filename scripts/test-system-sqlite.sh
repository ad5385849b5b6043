#!/usr/bin/env bash
# korvanta.sqlite through the standard library's sqlite3 module. The test environment's CPython
# 3.10 cannot take that road (it was built without loadable SQLite extensions, so korvanta
# uses APSW there); the distribution's own Python 3 can, and it is what many users run. This
# builds korvanta for that interpreter into build/system-python/venv and runs there the SQLite
# tests (every connection test then also runs with the sqlite3 backend, and sqlite3 is the
# default) and the command line's table of bad input (a file that is not a database, a path
# that cannot be opened).
# Installs the interpreter's venv module and headers through apt-get when they are missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

python=/usr/bin/python3
if ! [ -x "$python" ]; then
    echo "error: the system has no $python" >&2
    exit 1
fi
version="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
case "$version" in
    3.10 | 3.11 | 3.12) ;;
    *) echo "error: the system's Python is $version; korvanta builds for 3.10 to 3.12" >&2; exit 1 ;;
esac
if ! "$python" -c 'import sqlite3, sys; sys.exit(not hasattr(sqlite3.Connection, "enable_load_extension"))'; then
    echo "error: the system's Python $version cannot load SQLite extensions" >&2
    exit 1
fi

missing=()
for package in "python$version-venv" "python$version-dev"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo -n); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

venv=build/system-python/venv
if ! [ -x "$venv/bin/python" ]; then
    rm -rf "$venv"
    "$python" -m venv "$venv"
fi
# The build tools and the test tools as pyproject.toml names them, and APSW for the tests'
# other backend.
"$venv/bin/python" -m pip install -q --disable-pip-version-check ".[test]" "apsw>=3.40"

backend="$("$venv/bin/python" -c 'from korvanta import sqlite; print(sqlite.connect(":memory:").backend)')"
if [ "$backend" != sqlite3 ]; then
    echo "error: korvanta.sqlite chose $backend, not the standard library, under Python $version" >&2
    exit 1
fi
echo "korvanta.sqlite under the system's Python $version: the sqlite3 backend"
cd tests/python
"$root/$venv/bin/python" -m pytest -q -p no:cacheprovider test_sqlite.py test_sqlite_cli.py test_search_index.py test_cli_bad_input.py
