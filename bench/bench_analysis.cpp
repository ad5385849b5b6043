// Analysis throughput on ASCII, non-ASCII and mixed text, stage by stage, and the ASCII
// fast paths of the text primitives against the same work done through ICU. Every timing
// is the best of several rounds taken in this one run, so the ratios compare like with
// like on a noisy machine. A hash of each stage's output shows that runs did the same work.
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>
#include <korvanta/term_extractor.hpp>

#include "bench_support.hpp"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The words come from a fixed seed and a plain modulo. The standard fixes mt19937's sequence, so a
// given list, count and seed yield the same text on every run and the output hashes stay
// comparable. The list must not be empty, since its size is the divisor.
std::string make_text(const std::vector<std::string>& words, std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += words[random() % words.size()];
        // Every eleventh word ends a sentence: i = 10, 21, 32 and so on get ". ", the others a
        // single space. The text therefore always ends in a separator.
        text += (i % 11 == 10) ? ". " : " ";
    }
    return text;
}

// Both fields come from the same round, the fastest one.
struct Timing {
    double seconds;
    std::uint64_t hash;
};

// Best of `rounds` runs of `work`, which returns a hash of what it produced.
Timing best_of(int rounds, const std::function<std::uint64_t()>& work) {
    // The huge start value lets the first round replace it. With zero rounds the caller would get
    // 1e30 seconds and hash 0.
    Timing best{1e30, 0};
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        // Hashing happens inside the timed span, so its cost is part of every stage's figure.
        // Returning the hash also keeps the compiler from dropping the work as unused.
        const std::uint64_t hash = work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds < best.seconds) best = {seconds, hash};
    }
    return best;
}

// The round trip from UTF-8 to UTF-16 and back is part of the measured cost. The length is
// narrowed to int32_t, so the text must stay below 2 GiB; tokens are far shorter.
std::string icu_lowercase(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps language-specific casing out, such as the Turkish dotless i, so the
    // result doesn't depend on the machine's settings.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    u.toUTF8(sink);
    return out;
}

std::string icu_nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns the returned normalizer and shares it between callers, so it must not be deleted.
    // Fetching it again for each token is part of the cost measured here.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normalized = nfkc->normalize(u, status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalized.toUTF8(sink);
    return out;
}

}  // namespace

int main() {
    const std::vector<std::string> ascii_words = {
        "The", "search", "engines", "index", "running", "documents", "and", "queries", "of",
        "relational", "databases", "hopefulness", "John's", "connections", "a", "to", "in",
        "generalization", "ponies", "caresses", "foo:bar", "2024", "happily", "is", "the"};
    // The literal for "Straße" is split before its last letter because a hex escape takes in every
    // hex digit that follows: "\x9Fe" would be read as one oversized escape.
    const std::vector<std::string> other_words = {
        "Caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xEF\xAC\x81nal", "John\xE2\x80\x99s",
        "\xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F", "r\xC3\xA9sum\xC3\xA9s"};
    std::vector<std::string> mixed_words = ascii_words;
    mixed_words.insert(mixed_words.end(), other_words.begin(), other_words.end());

    const std::size_t word_count = 20000;
    // The order matters: the fast path comparison after the loop takes corpora[0] as the ASCII
    // text. Each text has its own seed.
    const struct {
        const char* name;
        std::string text;
    } corpora[] = {
        {"ascii", make_text(ascii_words, word_count, 1)},
        {"non-ascii", make_text(other_words, word_count, 2)},
        {"mixed", make_text(mixed_words, word_count, 3)},
    };

    korvanta::EnglishAnalyzerOptions folding;
    folding.ascii_folding = true;
    const korvanta::StandardTokenizer tokenizer;
    const korvanta::EnglishAnalyzer analyzer;
    const korvanta::EnglishAnalyzer folding_analyzer(folding);
    const korvanta::TermExtractor extractor(analyzer);
    const int rounds = 5;

    std::printf("%-10s %-34s %10s %10s %18s\n", "text", "stage", "ms", "MB/s", "output hash");
    for (const auto& corpus : corpora) {
        const double megabytes = static_cast<double>(corpus.text.size()) / 1e6;
        // Tokens are made once outside the timing, so the normalization stage below doesn't pay
        // for tokenizing.
        const std::vector<korvanta::Token> tokens = tokenizer.tokenize(corpus.text);
        // Throughput is measured against the whole corpus text for every stage, with 1 MB as 1e6
        // bytes. For example, 0.15 MB in 0.003 s prints as 3.00 ms and 50.0 MB/s.
        const auto report = [&](const char* stage, const Timing& timing) {
            std::printf("%-10s %-34s %10.2f %10.1f %18llx\n", corpus.name, stage, timing.seconds * 1e3,
                        megabytes / timing.seconds, static_cast<unsigned long long>(timing.hash));
        };
        report("tokenize", best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& token : tokenizer.tokenize(corpus.text)) hash.add(token.text);
            return hash.value;
        }));
        report("normalize tokens (nfkc+poss+lower)", best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& token : tokens) {
                hash.add(korvanta::detail::normalize_english_token_utf8(token.text, true, true, true));
            }
            return hash.value;
        }));
        report("analyze (defaults)", best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& term : analyzer.analyze_terms(corpus.text)) hash.add(term);
            return hash.value;
        }));
        // This differs from the stage above only in ascii_folding, so the gap between the two
        // times is what folding adds.
        report("analyze (with ascii folding)", best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& term : folding_analyzer.analyze_terms(corpus.text)) hash.add(term);
            return hash.value;
        }));
        report("extract terms", best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& term : extractor.extract(corpus.text)) hash.add(term);
            return hash.value;
        }));
    }

    // The ASCII fast paths against the same functions computed through ICU, per token.
    const std::vector<korvanta::Token> ascii_tokens = tokenizer.tokenize(corpora[0].text);
    // Each function goes through the same std::function call and returns a new string, so this
    // overhead is equal on both sides and the ratio slightly understates the gap between the
    // functions themselves.
    const auto per_token = [&](const std::function<std::string(std::string_view)>& function) {
        return best_of(rounds, [&] {
            korvanta::bench::OutputHash hash;
            for (const auto& token : ascii_tokens) hash.add(function(token.text));
            return hash.value;
        });
    };
    const Timing fast_lower = per_token(korvanta::detail::lowercase_utf8);
    const Timing icu_lower = per_token(icu_lowercase);
    const Timing fast_nfkc = per_token(korvanta::detail::normalize_nfkc_utf8);
    const Timing slow_nfkc = per_token(icu_nfkc);
    std::printf("\nASCII fast path vs ICU on %zu ASCII tokens (same output: %s, %s)\n", ascii_tokens.size(),
                fast_lower.hash == icu_lower.hash ? "yes" : "NO", fast_nfkc.hash == slow_nfkc.hash ? "yes" : "NO");
    std::printf("  lowercase: %.2f ms vs %.2f ms, %.1fx faster\n", fast_lower.seconds * 1e3,
                icu_lower.seconds * 1e3, icu_lower.seconds / fast_lower.seconds);
    std::printf("  nfkc:      %.2f ms vs %.2f ms, %.1fx faster\n", fast_nfkc.seconds * 1e3,
                slow_nfkc.seconds * 1e3, slow_nfkc.seconds / fast_nfkc.seconds);
    // Only differing output makes the exit status 1. Timings never do, so a slow or noisy machine
    // can't fail the run.
    return fast_lower.hash == icu_lower.hash && fast_nfkc.hash == slow_nfkc.hash ? 0 : 1;
}
