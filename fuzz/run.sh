#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS seconds each, two at a time, after building them
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer (into build/sanitize, the build
# the test command also uses). Each target starts from its seed corpus in fuzz/seeds; what a
# run adds goes to build/fuzz-corpus, so the repository's seeds stay small. A crash, a leak,
# a sanitizer report, a broken invariant or a timeout ends that target with its input saved
# under build/fuzz-artifacts, and the script exits non-zero after all targets have run.
#
#   bash fuzz/run.sh 60                 # every target for a minute
#   bash fuzz/run.sh 600 query_parser   # one target (name without the fuzz_ prefix)
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: bash fuzz/run.sh SECONDS [TARGET...]" >&2
    exit 2
fi
seconds="$1"
shift

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${KORVANTA_SANITIZE_BUILD_DIR:-build/sanitize}"
parallel="${KORVANTA_FUZZ_JOBS:-2}"

if [ $# -gt 0 ]; then
    targets=("${@/#/fuzz_}")
else
    targets=()
    for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

if [ -z "${KORVANTA_FUZZ_SKIP_BUILD:-}" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-O1 -D_GLIBCXX_ASSERTIONS" -DKORVANTA_BUILD_TESTS=ON \
        -DKORVANTA_BUILD_FUZZERS=ON >/dev/null
    cmake --build "$build" -j "$parallel" --target "${targets[@]}"
fi

logs="$build/fuzz-logs"
mkdir -p "$logs"
run_one() {
    local target="$1" corpus="$build/fuzz-corpus/$1" artifacts="$build/fuzz-artifacts/$1/"
    mkdir -p "$corpus" "$artifacts"
    # Leaks count as faults; a single input running past 25 s counts as a hang.
    if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "fuzz/seeds/$target" >"$logs/$target.log" 2>&1; then
        local runs coverage
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$' || true)"
        coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$logs/$target.log" | tail -n 1 || true)"
        echo "$target: ok, ${runs:-?} runs in ${seconds}s, $coverage"
    else
        echo "$target: FAILED, see $logs/$target.log and $artifacts" >&2
        grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$logs/$target.log" | head -n 5 >&2 || true
        return 1
    fi
}
export -f run_one
export build seconds logs

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
