#!/usr/bin/env bash
# Sets up what is missing, then runs the demonstration: analysis, term extraction, query
# rewriting with a rule file and rule validation.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
exec "$root/.venv/bin/python" "$root/examples/demo.py"
