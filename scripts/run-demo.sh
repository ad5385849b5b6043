#!/usr/bin/env bash
# Sets up what is missing, then runs the demonstration: analysis, term extraction, query
# rewriting with a rule file and rule validation, then search on SQLite with the corpus of
# examples/corpus: an index, searches without and with rule files, and what a rule change does.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
"$root/.venv/bin/python" "$root/examples/demo.py"
bash "$root/examples/search-demo.sh"
