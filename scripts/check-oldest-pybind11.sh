#!/usr/bin/env bash
# Compiles the extension module's sources against the oldest pybind11 release the build
# accepts (the lower bound in pyproject.toml, which python/CMakeLists.txt and setup.sh state
# too: 3.0.1, the first whose module macro keeps the cache of executed modules), so that the
# bound stays true as the bindings change. Only the binding sources depend on pybind11, so only
# they are compiled; the library and the link are what every other build already covers.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export PATH="$root/.venv/bin:$PATH"

oldest="$(sed -n 's/.*"pybind11>=\([0-9.]*\),.*/\1/p' pyproject.toml | head -n 1)"
if [ -z "$oldest" ]; then
    echo "error: no pybind11 lower bound found in pyproject.toml" >&2
    exit 1
fi
headers="build/pybind11-$oldest"
if [ ! -f "$headers/pybind11/share/cmake/pybind11/pybind11Config.cmake" ]; then
    rm -rf "$headers"
    python -m pip install -q --disable-pip-version-check --no-deps --target "$headers" "pybind11==$oldest"
fi

build="build/pybind11-oldest-check"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BUILD_PYTHON=ON \
      -Dpybind11_DIR="$root/$headers/pybind11/share/cmake/pybind11" >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; exit 1; }
grep -q "Found pybind11: .*(found version \"$oldest\")" "$build.log" ||
    { echo "error: the check did not configure against pybind11 $oldest" >&2; cat "$build.log" >&2; exit 1; }
mapfile -t objects < <(ninja -C "$build" -t targets all | grep -o '^python/CMakeFiles/_korvanta\.dir/[^:]*\.o' | sort -u)
ninja -C "$build" "${objects[@]}"
echo "[check] the extension's ${#objects[@]} sources compile against pybind11 $oldest"
