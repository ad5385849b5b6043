#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: the C++ suite through CTest,
# the Python suite through pytest against the installed extension module, the type checks
# (stubtest and mypy --strict), then the sanitizer builds and the fuzz targets
# (scripts/run-sanitizers.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

export PATH="$root/.venv/bin:$PATH"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BUILD_TESTS=ON \
      -DKORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/cpp -j "$jobs"
ctest --test-dir build/cpp --output-on-failure -j "$jobs"

# The bindings still compile against the oldest pybind11 the build accepts.
bash scripts/check-oldest-pybind11.sh

# The CPython 3.10 wheel, packed from the build setup.sh made, repaired to carry its ICU libraries and
# shown to import and analyze with the system's ICU hidden. scripts/build-wheels.sh and
# scripts/test-wheels.sh do the same for every supported version, from the sdist.
rm -rf build/wheel-check
"$root/.venv/bin/python" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps \
    -w build/wheel-check/raw .
auditwheel repair -w build/wheel-check build/wheel-check/raw/*.whl >build/wheel-check/repair.log 2>&1 ||
    { cat build/wheel-check/repair.log >&2; exit 1; }
bash scripts/test-wheels.sh build/wheel-check/*.whl

# Run from outside the source tree so that the installed module is the one imported.
cd "$root/tests/python"
"$root/.venv/bin/python" -m pytest -q -p no:cacheprovider .

# The type stubs against the built module, then strict typing of the package, the examples,
# the test helpers and a file of typed calls that pins what the stubs accept and reject.
cd "$root/build"
"$root/.venv/bin/python" -m mypy.stubtest _korvanta korvanta._options korvanta._batch
cd "$root"
"$root/.venv/bin/python" -m mypy --strict --cache-dir build/mypy-cache python/korvanta examples \
    tests/python/rendering.py tests/python/conftest.py tests/typing

# korvanta on a standalone Spark cluster of separate daemons, with the wheel checked above.
bash scripts/test-spark-cluster.sh build/wheel-check/*.whl

# The C++ suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency
# tests under ThreadSanitizer, and every fuzz target for a minute.
bash scripts/run-sanitizers.sh
