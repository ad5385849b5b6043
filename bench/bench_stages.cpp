// Each analysis stage on its own, on ASCII and on non-ASCII text (Google Benchmark). The
// counters show throughput in input bytes; "terms_hash" is a hash of the stage's output, so
// runs of different builds can be shown to produce the same thing.
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/detail/porter_stemmer.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include "analysis/word_segmenter.hpp"
#include <korvanta/english_analyzer.hpp>
#include <korvanta/porter_stem_filter.hpp>
#include <korvanta/standard_tokenizer.hpp>
#include <korvanta/stop_filter.hpp>

#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The same seed gives the same text on every platform, because the standard fixes the output of
// mt19937. The plain modulo keeps it so, as the results of the library's distributions may differ
// between implementations. The word list must not be empty.
std::string make_text(const std::vector<std::string>& words, std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    std::size_t count = 0;
    // Stops at the first length that reaches the target, so the text may run over by part of a
    // word and its separator. Throughput is therefore computed from text.size(), not from the
    // requested size.
    while (text.size() < bytes) {
        text += words[random() % words.size()];
        text += (++count % 11 == 0) ? ". " : " ";
    }
    return text;
}

const std::string& sample_text(bool ascii) {
    // Both texts are built on the first call, whichever is asked for, and live until the program
    // ends, so the returned reference stays valid. The benchmarks call this before their loops,
    // which keeps the building out of the timing.
    static const std::string ascii_text = make_text(
        {"The", "search", "engines", "index", "running", "documents", "and", "queries", "of",
         "relational", "databases", "hopefulness", "John's", "connections", "a", "to", "in",
         "generalization", "ponies", "caresses", "foo:bar", "2024", "happily", "is", "the"},
        1 << 20, 1);
    // The split literal before "e" is needed: a hex escape takes every hex digit that follows, so
    // an "e" written directly after \x9F would be read as part of it.
    static const std::string other_text = make_text(
        {"Caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "\xEF\xAC\x81nal", "John\xE2\x80\x99s", "r\xC3\xA9sum\xC3\xA9s", "the", "und", "die"},
        1 << 20, 2);
    return ascii ? ascii_text : other_text;
}

void set_counters(benchmark::State& state, std::size_t bytes, std::uint64_t hash) {
    // Needs the final iteration count, so it is called after the loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // Counters are doubles, which hold whole numbers exactly only up to 2^53. The remainder stays
    // below about 2^30, so it is shown without rounding, which a full 64-bit hash would not be.
    state.counters["terms_hash"] = static_cast<double>(hash % 1000000007ULL);
}

void hash_tokens(korvanta::bench::OutputHash& hash, const std::vector<korvanta::Token>& tokens) {
    for (const korvanta::Token& token : tokens) hash.add(token.text);
}

// Word segmentation alone: the segments' spans and statuses go into the hash, nothing is
// built. Argument 1: report word segments only (as the tokenizer asks) or every segment;
// argument 2: the fast path, or ICU alone for comparison.
void BM_SegmentWords(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    struct Hasher final : korvanta::detail::WordSegmentVisitor {
        std::uint64_t value = 0;
        void visit(const korvanta::detail::WordSegment& segment) override {
            // The shift leaves the low nine bits to the status, so a status below 512 does not
            // overlap the offset. End 5 with status 200 gives 2560 ^ 200 = 2760.
            value = (value ^ (segment.end_offset << 9 ^ static_cast<std::uint64_t>(segment.rule_status))) *
                    1099511628211ULL;
        }
    };
    korvanta::detail::WordSegmentationOptions chosen;
    chosen.words_only = state.range(1) != 0;
    chosen.ascii_fast_path = state.range(2) != 0;
    Hasher hash;
    for (auto _ : state) {
        // Starting afresh in each iteration makes the final hash describe one pass; otherwise it
        // would depend on how many iterations the library chose to run.
        hash.value = 0;
        korvanta::detail::segment_words(text, chosen, hash);
    }
    set_counters(state, text.size(), hash.value);
}

void BM_Tokenize(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    const korvanta::StandardTokenizer tokenizer;
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        // The vector is created and destroyed inside the loop, so allocating and freeing the
        // tokens is part of the measured cost.
        const std::vector<korvanta::Token> tokens = tokenizer.tokenize(text);
        benchmark::DoNotOptimize(tokens.data());
        hash = {};
        hash_tokens(hash, tokens);
    }
    set_counters(state, text.size(), hash.value);
}

void BM_NormalizeTokens(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    // Tokenized once, before the loop, so only normalizing and hashing are timed.
    const std::vector<korvanta::Token> tokens = korvanta::StandardTokenizer().tokenize(text);
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        hash = {};
        for (const korvanta::Token& token : tokens) {
            hash.add(korvanta::detail::normalize_english_token_utf8(token.text, true, true, true));
        }
    }
    set_counters(state, text.size(), hash.value);
}

// The filters work in place, so each round starts from a copy of the normalized tokens; the
// copy's cost is measured on its own as CopyTokens.
std::vector<korvanta::Token> normalized_tokens(const std::string& text) {
    std::vector<korvanta::Token> tokens = korvanta::StandardTokenizer().tokenize(text);
    for (korvanta::Token& token : tokens) {
        // Uses the same flags as BM_NormalizeTokens, so the filters start from the text that
        // benchmark produces. Tokens that become empty are not removed.
        token.text = korvanta::detail::normalize_english_token_utf8(token.text, true, true, true);
    }
    return tokens;
}

// Any type with a const apply on a token vector will do; no common base class is needed, which
// lets BM_CopyTokens pass a local struct.
template <typename Filter>
void run_filter(benchmark::State& state, const Filter& filter) {
    const std::string& text = sample_text(state.range(0));
    const std::vector<korvanta::Token> tokens = normalized_tokens(text);
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        std::vector<korvanta::Token> working = tokens;
        filter.apply(working);
        hash = {};
        hash_tokens(hash, working);
    }
    set_counters(state, text.size(), hash.value);
}

void BM_CopyTokens(benchmark::State& state) {
    // Leaves the copy and the hashing in place, so subtracting this time from a filter's time
    // gives roughly the filter's own share.
    struct NoFilter {
        void apply(std::vector<korvanta::Token>&) const {}
    };
    run_filter(state, NoFilter{});
}
void BM_StopFilter(benchmark::State& state) {
    run_filter(state, korvanta::StopFilter(korvanta::EnglishAnalyzer::default_stop_words()));
}
// Each filter runs alone on the normalized tokens, so the stemmer here also sees the stop words
// that StopFilter would have removed.
void BM_PorterStemFilter(benchmark::State& state) { run_filter(state, korvanta::PorterStemFilter()); }
void BM_AsciiFoldingFilter(benchmark::State& state) { run_filter(state, korvanta::AsciiFoldingFilter()); }

korvanta::EnglishAnalyzerOptions options(bool folding) {
    korvanta::EnglishAnalyzerOptions chosen;
    chosen.ascii_folding = folding;
    return chosen;
}

void BM_AnalyzeTerms(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    const korvanta::EnglishAnalyzer analyzer(options(state.range(1)));
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        // Collects all terms in a vector of strings before hashing them, whereas BM_ForEachTerm
        // receives them one at a time. Both hash term by term with the same arguments, so their
        // terms_hash values can be compared.
        const std::vector<std::string> terms = analyzer.analyze_terms(text);
        hash = {};
        for (const std::string& term : terms) hash.add(term);
    }
    set_counters(state, text.size(), hash.value);
}

void BM_ForEachTerm(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    const korvanta::EnglishAnalyzer analyzer(options(state.range(1)));
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        hash = {};
        // The term is hashed within the callback, so nothing refers to the view after the call
        // returns.
        analyzer.for_each_term(text, [&](const korvanta::TermView& term) { hash.add(term.text); });
    }
    set_counters(state, text.size(), hash.value);
}

void BM_NormalizeText(benchmark::State& state) {
    const std::string& text = sample_text(state.range(0));
    const korvanta::EnglishAnalyzer analyzer(options(state.range(1)));
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        hash = {};
        // The whole result goes in as one entry, so this hash is not comparable with those built
        // term by term.
        hash.add(analyzer.normalize(text));
    }
    set_counters(state, text.size(), hash.value);
}

}  // namespace

// Argument 0: 1 for ASCII text, 0 for non-ASCII text; argument 1: ascii_folding.
BENCHMARK(BM_SegmentWords)->ArgNames({"ascii", "words_only", "fast"})->ArgsProduct({{1, 0}, {1, 0}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeTokens)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTokens)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopFilter)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PorterStemFilter)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiFoldingFilter)->ArgName("ascii")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Runs all four combinations. The lists follow the order of range(0) and range(1); swapping them
// would still compile but would label the rows wrongly.
BENCHMARK(BM_AnalyzeTerms)->ArgNames({"ascii", "folding"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEachTerm)->ArgNames({"ascii", "folding"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeText)->ArgNames({"ascii", "folding"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

// Supplies main, which handles the library's command-line flags and runs the benchmarks registered
// above.
BENCHMARK_MAIN();
