#!/usr/bin/env bash
# Every test, stage by stage, ending with one line "N passed, N failed" summed over the stages
# (the stages that failed are named on the line before it). Exits non-zero when any stage fails.
#
#   bash scripts/run-tests.sh                # the full check CI runs: set-up, the C++ suite
#                                            # (CTest), the oldest pybind11, the wheel, the Python
#                                            # suite (pytest), stubtest and mypy --strict, the
#                                            # sanitizer builds and every fuzz target for 30 s
#   bash scripts/run-tests.sh --quick        # the edit loop: builds what the C++ and Python
#                                            # suites need (no benchmarks, no fuzz targets) and
#                                            # runs them, without the Spark tests, sanitizers,
#                                            # wheels or fuzzing
#   bash scripts/run-tests.sh --stage cpp --stage mypy   # only the named stages, in the usual order
#   bash scripts/run-tests.sh --list-stages  # the stages, one line each
#
# A stage is one line in the table below and one `run NAME COMMAND...` line at the end. Its output
# goes to the terminal and to build/test-logs/NAME.log; its counts come from the CTest, pytest,
# GoogleTest or fuzz summary in that output, or are one check passed or failed by the command's
# exit status.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# name|in --quick|what it checks
stage_table=(
    "setup|no|installs what is missing, builds and installs the module into .venv"
    "python-module|yes|reinstalls the module into .venv from this tree"
    "cpp|yes|builds and runs the C++ suite (CTest); the full run also builds benchmarks and fuzz replays"
    "python|yes|the Python suite (pytest); --quick leaves out the tests marked spark"
    "pybind11-oldest|no|builds against the oldest pybind11 supported"
    "wheel|no|the CPython 3.10 wheel, repaired, imported with the system's ICU hidden"
    "stubtest|no|the type stubs against the native modules"
    "mypy|no|mypy --strict over the package, examples and typed test helpers"
    "system-sqlite|no|korvanta.sqlite through the standard library's sqlite3 under the distribution's Python"
    "workbench|no|the workbench (korvanta serve) in Debian's headless Chromium, driven by Selenium"
    "spark-cluster|no|korvanta on a standalone Spark cluster, with the wheel of the wheel stage"
    "postgresql|no|the PostgreSQL extension in a throwaway PostgreSQL 15 cluster run by an unprivileged user"
    "spark-recipes|no|the documentation's Spark recipes as written (the other recipes run in the python stage)"
    "asan|no|the C++ suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    "tsan|no|the concurrency tests under ThreadSanitizer"
    "fuzz|no|every fuzz target for KORVANTA_FUZZ_SECONDS (30) seconds"
    "asan-python|no|the Python modules under AddressSanitizer: the batch tests, with other threads changing what a call reads"
)

usage() {
    echo "usage: bash scripts/run-tests.sh [--quick] [--stage NAME]... [--list-stages]" >&2
    exit 2
}

quick=false
selected=()
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=true ;;
        --list-stages)
            for row in "${stage_table[@]}"; do
                IFS='|' read -r name in_quick what <<<"$row"
                printf '%-16s %-6s %s\n' "$name" "$([ "$in_quick" = yes ] && echo quick)" "$what"
            done
            exit 0 ;;
        --stage)
            [ $# -ge 2 ] || usage
            known=false
            for row in "${stage_table[@]}"; do [ "${row%%|*}" = "$2" ] && known=true; done
            if ! $known; then
                echo "unknown stage '$2'; bash scripts/run-tests.sh --list-stages lists them" >&2
                exit 2
            fi
            selected+=("$2")
            shift ;;
        *) usage ;;
    esac
    shift
done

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

# --quick builds only what the suites run: no benchmarks and no fuzz targets (whose replays are
# part of the full C++ suite).
cpp_suite() {
    local extras=ON
    if $quick; then extras=OFF; fi
    cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BUILD_TESTS=ON \
          -DKORVANTA_BUILD_BENCHMARKS=$extras -DKORVANTA_BUILD_FUZZ_REPLAYS=$extras >/dev/null &&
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
# --quick leaves out the Spark tests (marked spark), which start a JVM.
python_suite() {
    local markers=()
    if $quick; then markers=(-m "not spark"); fi
    (cd "$root/tests/python" && "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider "${markers[@]}" .)
}

stubtest() { (cd "$root/build" && "$root/.venv/bin/python" -m mypy.stubtest _korvanta korvanta._native); }

# Strict typing of the package, the examples, the test helpers and a file of typed calls that
# pins what the stubs accept and reject.
strict_typing() {
    "$root/.venv/bin/python" -m mypy --strict --cache-dir build/mypy-cache python/korvanta examples \
        tests/python/rendering.py tests/python/conftest.py tests/typing
}

# run NAME COMMAND...: the stage, when this run includes it: the named stages when --stage is
# given, else the quick ones with --quick, else all of them.
run() {
    local name="$1"
    if [ ${#selected[@]} -gt 0 ]; then
        local wanted
        for wanted in "${selected[@]}"; do [ "$wanted" = "$name" ] && { stage "$@"; return; }; done
        return
    fi
    local row
    for row in "${stage_table[@]}"; do
        if [ "${row%%|*}" = "$name" ]; then
            IFS='|' read -r _ in_quick _ <<<"$row"
            if $quick && [ "$in_quick" != yes ]; then return; fi
            # The module is reinstalled by setup in a full run, on its own in a quick one.
            if ! $quick && [ "$name" = python-module ]; then return; fi
            if $quick && [ "$name" = python-module ] && [ ! -x .venv/bin/python ]; then
                stage setup bash scripts/setup.sh
                return
            fi
            stage "$@"
            return
        fi
    done
    echo "run-tests.sh: stage '$name' is missing from the stage table" >&2
    exit 2
}

export PATH="$root/.venv/bin:$PATH"
# setup.sh installs what is missing and builds and installs the module.
run setup bash scripts/setup.sh
run python-module install_module
run cpp cpp_suite
run python python_suite
run pybind11-oldest bash scripts/check-oldest-pybind11.sh
run wheel wheel_check
run stubtest stubtest
run mypy strict_typing
run system-sqlite bash scripts/test-system-sqlite.sh
run workbench bash scripts/test-workbench.sh
run spark-cluster bash scripts/test-spark-cluster.sh build/wheel-check/*.whl
run postgresql bash scripts/test-postgresql.sh
run spark-recipes env KORVANTA_SPARK_RECIPES=only \
    bash -c 'cd tests/python && ../../.venv/bin/python -m pytest -q -p no:cacheprovider test_doc_recipes.py'
run asan bash scripts/run-sanitizers.sh asan
run tsan bash scripts/run-sanitizers.sh tsan
run fuzz env KORVANTA_FUZZ_SECONDS="${KORVANTA_FUZZ_SECONDS:-30}" bash scripts/run-sanitizers.sh fuzz
run asan-python bash scripts/run-sanitizers.sh asan-python

if [ ${#failed_stages[@]} -gt 0 ]; then
    echo "failed stages: ${failed_stages[*]}"
fi
echo "$passed passed, $failed failed"
[ ${#failed_stages[@]} -eq 0 ]
