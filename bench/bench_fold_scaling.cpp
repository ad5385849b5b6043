// Whole-text ASCII folding (normalize with ascii_folding) on prose with scattered accents,
// from 1 to 16 MB (Google Benchmark). Folding is cut into bounded pieces, so the time per
// byte stays flat: the fitted complexity should come out as O(N), and the per-size rows
// should double with the size.
#include <korvanta/english_analyzer.hpp>

#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// About one accented word in twenty, as in European prose quoted in English text.
std::string prose_with_accents(std::size_t bytes) {
    static const std::vector<std::string> words = {
        "the", "search", "index", "keeps", "documents", "of", "any", "length", "and",
        "runs", "queries", "over", "them", "quickly", "with", "care", "for", "each", "term"};
    static const std::vector<std::string> accented = {
        "caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "r\xC3\xA9sum\xC3\xA9",
        "\xC3\x85ngstr\xC3\xB6m", "pi\xC3\xB1" "ata", "\xC5\x81\xC3\xB3" "d\xC5\xBA"};
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 32);
    while (text.size() < bytes) {
        text += random() % 20 == 0 ? accented[random() % accented.size()] : words[random() % words.size()];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    return text;
}

void BM_FoldWholeText(benchmark::State& state) {
    const std::string text = prose_with_accents(static_cast<std::size_t>(state.range(0)));
    korvanta::EnglishAnalyzerOptions options;
    options.ascii_folding = true;
    const korvanta::EnglishAnalyzer analyzer(options);
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        hash = {};
        hash.add(analyzer.normalize(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
    state.counters["output_hash"] = static_cast<double>(hash.value % 1000000007ULL);
}

}  // namespace

BENCHMARK(BM_FoldWholeText)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
