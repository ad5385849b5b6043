// One analyzer and one of each service shared by eight threads, which are created and joined
// again round after round, so the per-thread ICU state (word iterators, transliterators) is
// made and destroyed many times while other threads use the same objects. Every result must
// equal the one computed first on a single thread. The test command also runs this program
// under ThreadSanitizer.

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/term_extractor.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

using query::AnalyzedQuery;
using query::QueryAnalysisOptions;
using query::QueryAnalyzer;
using query::RewriteDefinition;
using query::RewriteKind;
using query::RewriteValidationResult;
using query::RewriteValidator;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// A few hundred rules of every kind, with some that the validator reports.
std::vector<RewriteDefinition> make_rules() {
    std::vector<RewriteDefinition> rules;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: rules.push_back({"city" + n, "metropolis " + n, RewriteKind::CANONICAL}); break;
            case 1: rules.push_back({"caf\xC3\xA9" + n, "coffee shop " + n, RewriteKind::EQUIVALENT}); break;
            case 2: rules.push_back({"laptops " + n, "notebook " + n, RewriteKind::EXPANSION}); break;
            case 3: rules.push_back({"city" + std::to_string(i - 3), "town " + n, RewriteKind::CANONICAL}); break;
            default: rules.push_back({"the", "an", RewriteKind::EQUIVALENT}); break;
        }
    }
    return rules;
}

// Queries and texts in English with accents, fullwidth forms, ideographs and rule words,
// different for every index.
std::string make_text(int index) {
    static const std::vector<std::string> words = {
        "Running", "dogs'", "caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xEF\xBC\xAA\xEF\xBD\x8F\xEF\xBD\x88\xEF\xBD\x8E",
        "\xE6\x97\xA5\xE6\x9C\xAC", "foo:bar", "42", "+must", "-not", "\"quoted phrase\"", "the", "laptops",
        "\xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0", "R\xC3\xA9sum\xC3\xA9s"};
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 17u);
    std::string text;
    const int count = 3 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
        if (!text.empty()) text += ' ';
        if (random() % 4 == 0) {
            const int rule = static_cast<int>(random() % 300);
            text += (rule % 5 == 1 ? "caf\xC3\xA9" : "city") + std::to_string(rule - rule % 5 + (rule % 5 == 1));
        } else {
            text += words[random() % words.size()];
        }
    }
    return text;
}

struct Expected {
    std::vector<Token> tokens;
    std::string normalized;
    std::vector<std::string> terms;
    AnalyzedQuery query;
};

TEST(ConcurrentServices, SharedServicesGiveSingleThreadedResultsOnEveryThread) {
    EnglishAnalyzerOptions analyzer_options;
    analyzer_options.ascii_folding = true;  // a per-thread transliterator as well
    const EnglishAnalyzer analyzer(analyzer_options);
    TermExtractionOptions extraction;
    extraction.min_term_length = 2;
    const TermExtractor extractor(analyzer, extraction);
    const std::vector<RewriteDefinition> rules = make_rules();
    const QueryAnalyzer queries(analyzer, QueryAnalysisOptions{rules, true});
    const RewriteValidator validator(analyzer);

    constexpr int kTexts = kThreads * 16;
    std::vector<std::string> texts;
    std::vector<Expected> expected;
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back(make_text(i));
        expected.push_back({analyzer.analyze(texts[i]), analyzer.normalize(texts[i]),
                            extractor.extract(texts[i]), queries.analyze(texts[i])});
    }
    const RewriteValidationResult expected_validation = validator.validate(rules);
    ASSERT_FALSE(expected_validation.issues.empty());

    std::atomic<int> mismatches{0};
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t, round] {
                // Each thread takes its own slice of texts, a different slice each round.
                for (int k = 0; k < kTexts / kThreads; ++k) {
                    const int i = ((t + round) % kThreads) * (kTexts / kThreads) + k;
                    const Expected& want = expected[i];
                    if (analyzer.analyze(texts[i]) != want.tokens) ++mismatches;
                    if (analyzer.normalize(texts[i]) != want.normalized) ++mismatches;
                    if (extractor.extract(texts[i]) != want.terms) ++mismatches;
                    if (queries.analyze(texts[i]) != want.query) ++mismatches;
                }
                if (t % 4 == round % 4 && validator.validate(rules) != expected_validation) ++mismatches;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace korvanta
