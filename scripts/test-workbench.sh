#!/usr/bin/env bash
# The workbench in a real browser: installs Debian's headless Chromium and its driver (never a
# browser of its own download) and the Python packages the test drives it with, then runs
# tests/workbench, which starts `korvanta serve` on a free loopback port, drives every page
# with Selenium and stops the server on every exit. Screenshots go to docs/images/.
# Expects .venv with the package installed (scripts/setup.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

missing=()
for pkg in chromium chromium-driver fonts-dejavu-core; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if ((${#missing[@]})); then
    echo "[workbench] installing ${missing[*]}" >&2
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo -n); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
.venv/bin/python -m pip install -q --disable-pip-version-check "selenium>=4.20" "starlette>=0.37" "uvicorn>=0.29" \
    "jinja2>=3.1" "ir-measures>=0.3.1" "pytrec-eval-terrier>=0.5.6" 2>&1 | grep -v '^WARNING: Location' || true

cd tests/workbench
exec "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider "$@" .
