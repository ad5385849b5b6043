#!/usr/bin/env bash
# The sanitizer part of the test command, with clang:
#   1. the whole C++ suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with
#      assertions and libstdc++'s own checks on (build/sanitize), the differential tests over
#      sampled inputs checking one input in KORVANTA_TEST_SAMPLE_STEP (4 unless set; the
#      release suite checks them all); the fuzz targets are built there with libFuzzer and
#      their seed corpora run as tests;
#   2. the concurrency tests under ThreadSanitizer (build/tsan);
#   3. every fuzz target for KORVANTA_FUZZ_SECONDS seconds (60 unless set), two at a time;
#   4. the Python modules under AddressSanitizer (build/asan-python), imported by the
#      interpreter of .venv with the sanitizer's runtime preloaded, running the batch tests
#      (among them the other thread that clears a list the native threads read).
# Expects what scripts/setup.sh installs (clang, libclang-rt-14-dev, GoogleTest, ICU, .venv).
#
#   bash scripts/run-sanitizers.sh             # all four
#   bash scripts/run-sanitizers.sh asan fuzz   # only the parts named (asan, tsan, fuzz, asan-python)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# The tools and the Python 3.10 of setup.sh's environment, as in the test command: run on its
# own, CMake would otherwise find whichever Python comes first on PATH, and the interpreter
# version check would compare the module's Python with another one.
if [ -x .venv/bin/python ]; then export PATH="$root/.venv/bin:$PATH"; fi
jobs="$(nproc 2>/dev/null || echo 2)"
fuzz_seconds="${KORVANTA_FUZZ_SECONDS:-60}"

# Leaks are faults too; UndefinedBehaviorSanitizer stops at the first report (the build uses
# -fno-sanitize-recover) and says where.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"

parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then parts=(asan tsan fuzz asan-python); fi
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

if wants asan; then
echo "[sanitizers] C++ suite under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -D_GLIBCXX_ASSERTIONS" -DKORVANTA_BUILD_TESTS=ON \
    -DKORVANTA_BUILD_FUZZERS=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
KORVANTA_TEST_SAMPLE_STEP="${KORVANTA_TEST_SAMPLE_STEP:-4}" ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
fi

if wants tsan; then
echo "[sanitizers] concurrency tests under ThreadSanitizer" >&2
thread_tests=(test_concurrent_services test_standard_tokenizer test_english_analyzer test_batch_engine)
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1" -DKORVANTA_BUILD_TESTS=ON -DKORVANTA_SANITIZERS=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target "${thread_tests[@]}"
for test in "${thread_tests[@]}"; do
    "build/tsan/tests/cpp/$test" --gtest_brief=1
done
fi

if wants fuzz; then
echo "[sanitizers] every fuzz target for ${fuzz_seconds}s" >&2
# The fuzz targets are built with the address build; build them here when it was not made.
if [ -d build/sanitize ] && wants asan; then
    KORVANTA_FUZZ_SKIP_BUILD=1 bash fuzz/run.sh "$fuzz_seconds"
else
    bash fuzz/run.sh "$fuzz_seconds"
fi
fi

if wants asan-python; then
echo "[sanitizers] the Python modules under AddressSanitizer" >&2
python="$root/.venv/bin/python"
build=build/asan-python
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" \
    -DKORVANTA_BUILD_PYTHON=ON -DKORVANTA_SANITIZERS=address -DPython_EXECUTABLE="$python" \
    -Dpybind11_DIR="$("$python" -m pybind11 --cmakedir)" >/dev/null
cmake --build "$build" -j "$jobs" --target _korvanta _native
# The package as installed, with the sanitized modules in place of the installed ones: found
# first on PYTHONPATH, ahead of .venv's site-packages.
rm -rf "$build/site"
mkdir -p "$build/site"
cp -r python/korvanta "$build/site/korvanta"
cp "$build"/python/_korvanta.*.so "$build/site/"
cp "$build"/python/_native.*.so "$build/site/korvanta/"
# The interpreter is not sanitized, so the runtime is preloaded; CPython keeps some memory
# for its life (no leak checks), and with PYTHONMALLOC=malloc every object it frees is
# freed through the sanitizer, so that a read of a freed str or bytes is caught. pytest leaves
# standard error alone (--capture=sys), or the report would go down with the process it ends.
runtime="$(clang -print-file-name=libclang_rt.asan-x86_64.so)"
(cd tests/python &&
    env LD_PRELOAD="$runtime" PYTHONMALLOC=malloc PYTHONPATH="$root/$build/site" \
        ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1" \
        "$python" -m pytest -q --capture=sys -p no:cacheprovider test_batch.py)
fi
