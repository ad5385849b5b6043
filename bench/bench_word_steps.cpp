// The per-term word steps on the words the analyzer hands them (Google Benchmark): the Porter
// stemmer against the reference stemmer it replaced, and the stop-word lookup against the
// lookup it replaced. The words come from the English
// benchmark corpus when it is cached (KORVANTA_BENCH_CORPUS, default build/corpus/english.corpus
// under the working folder), otherwise from a built-in sample. "output_hash" hashes what each
// contender produced: equal hashes mean equal stems. Side by side and interleaved:
//
//   bench_word_steps --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                    --benchmark_report_aggregates_only=true
#include <korvanta/detail/porter_stemmer.hpp>
#include "analysis/word_lookup.hpp"
#include <korvanta/english_analyzer.hpp>

#include "bench_support.hpp"
#include "support/reference_porter_stemmer.hpp"
#include "support/reference_word_lookup.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> corpus_documents() {
    const char* configured = std::getenv("KORVANTA_BENCH_CORPUS");
    std::ifstream file(configured != nullptr ? configured : "build/corpus/english.corpus", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> documents;
    for (std::size_t at = 0; at + 4 <= data.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, data.data() + at, 4);
        documents.push_back(data.substr(at + 4, length));
        at += 4 + length;
    }
    if (documents.empty()) {
        std::string sample;
        for (int i = 0; i < 2000; ++i) {
            sample += "The relational databases were generalized; hopefulness and happiness of running "
                      "connections, ponies caresses agreed controlling electrical conditional sized "
                      "filing motoring archaeology possibly oscillators generously rational feeding. ";
        }
        documents.push_back(sample);
    }
    return documents;
}

// The words one after another in one buffer, read in order as the analyzer meets them, so
// the time is the steps' own and not that of cache misses on scattered strings.
struct WordList {
    std::string bytes;
    std::vector<std::uint32_t> ends;

    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(start, ends[i] - start);
    }
};

WordList analyzed_words(const korvanta::EnglishAnalyzerOptions& options) {
    const korvanta::EnglishAnalyzer analyzer(options);
    WordList list;
    for (const std::string& document : corpus_documents()) {
        for (const std::string& term : analyzer.analyze_terms(document)) {
            list.bytes += term;
            list.ends.push_back(static_cast<std::uint32_t>(list.bytes.size()));
        }
    }
    return list;
}

// The terms the stemmer sees: lowercased, possessives cut, stop words removed, not stemmed.
const WordList& words_before_stemming() {
    static const WordList words = [] {
        korvanta::EnglishAnalyzerOptions options;
        options.stemming = false;
        return analyzed_words(options);
    }();
    return words;
}

// The terms the stop-word lookup sees: lowercased, possessives cut, nothing removed.
const WordList& words_before_stop_words() {
    static const WordList words = [] {
        korvanta::EnglishAnalyzerOptions options;
        options.stemming = false;
        options.stop_filter = false;
        return analyzed_words(options);
    }();
    return words;
}

template <typename Lookup>
void run_lookup(benchmark::State& state) {
    const WordList& words = words_before_stop_words();
    const Lookup lookup(korvanta::EnglishAnalyzer::default_stop_words());
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < words.size(); ++i) found += lookup.contains(words[i]) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
    state.counters["stop_words_found"] = static_cast<double>(found);
}

void BM_StopWordLookup_Reference(benchmark::State& state) {
    run_lookup<korvanta::testing::ReferenceWordLookup>(state);
}

void BM_StopWordLookup(benchmark::State& state) { run_lookup<korvanta::detail::WordLookup>(state); }

template <typename Stem>
void run_stemmer(benchmark::State& state, Stem stem) {
    const WordList& words = words_before_stemming();
    std::string working;
    for (auto _ : state) {
        std::size_t stem_bytes = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            working.assign(words[i]);
            stem(working);
            stem_bytes += working.size();
        }
        benchmark::DoNotOptimize(stem_bytes);
    }
    // Hashed once after the timed rounds, so the hash is no part of the time.
    korvanta::bench::OutputHash hash;
    for (std::size_t i = 0; i < words.size(); ++i) {
        working.assign(words[i]);
        stem(working);
        hash.add(working);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
    state.counters["output_hash"] = static_cast<double>(hash.value % 1000000007ULL);
}

void BM_PorterStem_Reference(benchmark::State& state) {
    run_stemmer(state, [](std::string& word) { korvanta::testing::reference_porter_stem_in_place(word); });
}

void BM_PorterStem(benchmark::State& state) {
    run_stemmer(state, [](std::string& word) { korvanta::detail::porter_stem_in_place(word); });
}

// The same loop copying each word and stemming nothing: the part of both times that is not
// the stemmer's.
void BM_CopyWordsOnly(benchmark::State& state) {
    run_stemmer(state, [](std::string& word) { benchmark::DoNotOptimize(word.data()); });
}

}  // namespace

BENCHMARK(BM_CopyWordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PorterStem_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PorterStem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopWordLookup_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopWordLookup)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
