// Every analyzer configuration through the shared random check: token invariants, operations
// that agree, repeatable results and the same tokens on several threads at once. The seed is
// fresh on every run and printed on failure; KORVANTA_TEST_SEED replays it.
#include <korvanta/english_analyzer.hpp>

#include "support/random_analysis_check.hpp"
#include "support/random_text.hpp"
#include "support/simple_analyzers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvanta::EnglishAnalyzer;
using korvanta::EnglishAnalyzerOptions;
using korvanta::testing::check_analyzer_randomly;

// The name serves only to tell in a failure message which options were in use.
struct NamedOptions {
    std::string name;
    EnglishAnalyzerOptions options;
};

// Each set starts from default-constructed options and changes only the fields assigned here, so a
// new option joins these sets at its default value.
std::vector<NamedOptions> option_sets() {
    std::vector<NamedOptions> sets;
    sets.push_back({"defaults", {}});
    EnglishAnalyzerOptions folding;
    folding.ascii_folding = true;
    // The entries mix a plain word, one with a capital and a non-ASCII letter, and one with an
    // apostrophe.
    folding.stem_exclusion_set = {"running", "Caf\xC3\xA9", "it's"};
    sets.push_back({"folding with exclusions", folding});
    EnglishAnalyzerOptions own_words;
    own_words.use_default_stop_words = false;
    // With the defaults off, these are the only stop words given: one in capitals, one starting
    // with a fullwidth F (U+FF26), which NFKC maps to a plain F, and an empty string.
    own_words.stop_words = {"CATS", "news", "\xEF\xBC\xA6ull", ""};
    own_words.stemming = false;
    sets.push_back({"own stop words, no stemming", own_words});
    EnglishAnalyzerOptions nothing;
    nothing.unicode_normalization = nothing.lowercase = nothing.english_possessive = false;
    nothing.stop_filter = nothing.stemming = nothing.ascii_folding = false;
    sets.push_back({"every step off", nothing});
    EnglishAnalyzerOptions no_nfkc;
    no_nfkc.unicode_normalization = false;
    no_nfkc.english_possessive = false;
    // Folding stays on while NFKC is off, so it meets characters that normalization would
    // otherwise have replaced first.
    no_nfkc.ascii_folding = true;
    sets.push_back({"folding without NFKC or possessives", no_nfkc});
    return sets;
}

TEST(RandomAnalysis, EnglishAnalyzerUnderSeveralOptionSets) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    for (const NamedOptions& set : option_sets()) {
        const EnglishAnalyzer analyzer(set.options);
        // An empty string means no fault was found; other text is printed by the failed
        // comparison. EXPECT lets the remaining sets run after a failure, all with the same seed.
        EXPECT_EQ(check_analyzer_randomly(analyzer, seed), "")
            << set.name << ", " << korvanta::testing::seed_note(seed);
    }
}

TEST(RandomAnalysis, TokenizerWithShortPieces) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    // The seed is read once, outside the loop, so one replayed value covers all three maximums.
    for (const std::uint64_t maximum : {1u, 3u, 255u}) {
        const korvanta::testing::TokenizerOnlyAnalyzer analyzer(maximum);
        EXPECT_EQ(check_analyzer_randomly(analyzer, seed), "")
            << "maximum " << maximum << ", " << korvanta::testing::seed_note(seed);
    }
}

}  // namespace
