#!/usr/bin/env bash
# Every test, stage by stage, ending with one line "N passed, N failed" summed over the stages
# (the stages that failed are named on the line before it). Exits non-zero when any stage fails.
#
#   bash scripts/run-tests.sh           # the full check CI runs: set-up, the C++ suite (CTest),
#                                       # the oldest pybind11, the wheel, the Python suite
#                                       # (pytest), stubtest and mypy --strict, the sanitizer
#                                       # builds and every fuzz target for 30 s
#   bash scripts/run-tests.sh --quick   # the edit loop: builds and runs the C++ and Python
#                                       # suites, without sanitizers, wheels or fuzzing
#
# A stage is one line below: `stage NAME COMMAND...`. Its output goes to the terminal and to
# build/test-logs/NAME.log; its counts come from the CTest, pytest, GoogleTest or fuzz summary
# in that output, or are one check passed or failed by the command's exit status.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

quick=false
case "${1:-}" in
    --quick) quick=true ;;
    "") ;;
    *) echo "usage: bash scripts/run-tests.sh [--quick]" >&2; exit 2 ;;
esac

jobs="$(nproc 2>/dev/null || echo 2)"
logs="$root/build/test-logs"
mkdir -p "$logs"
passed=0
failed=0
failed_stages=()

# Passed and failed counts of a stage's log, or nothing when it holds no known summary.
counts_of() {
    local log="$1"
    python3 - "$log" <<'PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
passed = failed = 0
found = False
# CTest: "100% tests passed out of 155" / "95% tests passed, 8 tests failed out of 155"
for m in re.finditer(r"\d+% tests passed(?:, (\d+) tests? failed)? out of (\d+)", text):
    failed += int(m[1] or 0); passed += int(m[2]) - int(m[1] or 0); found = True
# pytest: "3 failed, 285 passed, 2 skipped in 12.3s" (the last such line)
summaries = re.findall(r"^=*\s*((?:\d+ \w+(?:, )?)+) in [\d.]+s", text, re.M)
if summaries and not found:
    found = True
    for number, word in re.findall(r"(\d+) (\w+)", summaries[-1]):
        if word == "passed": passed += int(number)
        if word in ("failed", "error", "errors"): failed += int(number)
# GoogleTest programs run on their own (not through CTest, whose output repeats theirs):
# "[  PASSED  ] 12 tests." / "[  FAILED  ] 1 test,"
if not found:
    for m in re.finditer(r"^\[  PASSED  \] (\d+) tests?\.", text, re.M):
        passed += int(m[1]); found = True
    for m in re.finditer(r"^\[  FAILED  \] (\d+) tests?,", text, re.M):
        failed += int(m[1]); found = True
# fuzz/run.sh: one line per target
for m in re.finditer(r"^fuzz_\w+: (ok|FAILED)", text, re.M):
    found = True
    if m[1] == "ok": passed += 1
    else: failed += 1
if found:
    print(passed, failed)
PY
}

# stage NAME COMMAND...: runs the command, adds its counts to the totals.
stage() {
    local name="$1"
    shift
    local log="$logs/$name.log"
    local started=$SECONDS
    echo "[stage] $name" >&2
    "$@" 2>&1 | tee "$log"
    local status="${PIPESTATUS[0]}"
    local counts stage_passed stage_failed
    counts="$(counts_of "$log")"
    if [ -n "$counts" ]; then
        read -r stage_passed stage_failed <<<"$counts"
    elif [ "$status" -eq 0 ]; then
        stage_passed=1 stage_failed=0
    else
        stage_passed=0 stage_failed=1
    fi
    # A stage that failed before its checks could run (a build error) still counts as a failure.
    if [ "$status" -ne 0 ] && [ "$stage_failed" -eq 0 ]; then stage_failed=1; fi
    passed=$((passed + stage_passed))
    failed=$((failed + stage_failed))
    if [ "$status" -ne 0 ]; then failed_stages+=("$name"); fi
    echo "[stage] $name: $stage_passed passed, $stage_failed failed ($((SECONDS - started)) s)" >&2
}

cpp_suite() {
    cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BUILD_TESTS=ON \
          -DKORVANTA_BUILD_BENCHMARKS=ON >/dev/null &&
        cmake --build build/cpp -j "$jobs" &&
        ctest --test-dir build/cpp --output-on-failure -j "$jobs"
}

# The wheels of the oldest and the newest supported CPython, repaired to carry their ICU
# libraries and shown to work with the system's ICU hidden: 3.10 packed from the build setup.sh
# made (in build/wheel-check, which the spark-cluster stage installs), 3.13 built in isolation
# (in build/wheel-check/newest). scripts/build-wheels.sh and scripts/test-wheels.sh do the same
# for any supported version on request, from the sdist.
wheel_check() {
    rm -rf build/wheel-check &&
        "$root/.venv/bin/python" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps \
            -w build/wheel-check/raw . &&
        { auditwheel repair -w build/wheel-check build/wheel-check/raw/*.whl >build/wheel-check/repair.log 2>&1 ||
              { cat build/wheel-check/repair.log; false; }; } &&
        { source scripts/find-python.sh && newest="$(find_python 3.13)" &&
              "$newest" -m pip wheel -q --disable-pip-version-check --no-deps -w build/wheel-check/newest-raw .; } &&
        { auditwheel repair -w build/wheel-check/newest build/wheel-check/newest-raw/*.whl \
              >build/wheel-check/repair-newest.log 2>&1 || { cat build/wheel-check/repair-newest.log; false; }; } &&
        bash scripts/test-wheels.sh build/wheel-check/*.whl build/wheel-check/newest/*.whl
}

install_module() {
    "$root/.venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
}

# Run from outside the source tree so that the installed module is the one imported.
python_suite() { (cd "$root/tests/python" && "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider .); }

stubtest() { (cd "$root/build" && "$root/.venv/bin/python" -m mypy.stubtest _korvanta korvanta._options korvanta._batch); }

# Strict typing of the package, the examples, the test helpers and a file of typed calls that
# pins what the stubs accept and reject.
strict_typing() {
    "$root/.venv/bin/python" -m mypy --strict --cache-dir build/mypy-cache python/korvanta examples \
        tests/python/rendering.py tests/python/conftest.py tests/typing
}

if $quick && [ -x .venv/bin/python ]; then
    export PATH="$root/.venv/bin:$PATH"
    stage python-module install_module
else
    # setup.sh installs what is missing and builds and installs the module.
    stage setup bash scripts/setup.sh
    export PATH="$root/.venv/bin:$PATH"
fi
stage cpp cpp_suite
stage python python_suite
if ! $quick; then
    stage pybind11-oldest bash scripts/check-oldest-pybind11.sh
    stage wheel wheel_check
    stage stubtest stubtest
    stage mypy strict_typing
    # korvanta.sqlite through the standard library's sqlite3, under the distribution's Python.
    stage system-sqlite bash scripts/test-system-sqlite.sh
    # korvanta on a standalone Spark cluster of separate daemons, with the wheel checked above.
    stage spark-cluster bash scripts/test-spark-cluster.sh build/wheel-check/*.whl
    # The C++ suite under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests
    # under ThreadSanitizer, every fuzz target for 30 s.
    stage asan bash scripts/run-sanitizers.sh asan
    stage tsan bash scripts/run-sanitizers.sh tsan
    stage fuzz env KORVANTA_FUZZ_SECONDS="${KORVANTA_FUZZ_SECONDS:-30}" bash scripts/run-sanitizers.sh fuzz
fi

if [ ${#failed_stages[@]} -gt 0 ]; then
    echo "failed stages: ${failed_stages[*]}"
fi
echo "$passed passed, $failed failed"
[ ${#failed_stages[@]} -eq 0 ]
