// The English analyzer builds its steps once from its options and analyzes with the same
// steps fused into one pass. This checks the step list against the chain written out by hand
// from the public filters and primitives in the documented order, and the fused analysis
// against the step list, for every combination of the seven switches, on random text.
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_analyzer.hpp>
#include <korvanta/porter_stem_filter.hpp>
#include <korvanta/standard_tokenizer.hpp>
#include <korvanta/stop_filter.hpp>

#include "support/english_options.hpp"
#include "support/gtest_checks.hpp"
#include "support/reference_tokenizer.hpp"
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using korvanta::EnglishAnalyzer;
using korvanta::EnglishAnalyzerOptions;
using korvanta::StringSet;
using korvanta::Token;
namespace detail = korvanta::detail;

StringSet normalized(const StringSet& words, const EnglishAnalyzerOptions& o) {
    StringSet out;
    for (const std::string& word : words) {
        out.insert(detail::normalize_english_token_utf8(word, o.unicode_normalization, o.english_possessive, o.lowercase));
    }
    return out;
}

std::vector<Token> chain_by_hand(const EnglishAnalyzerOptions& o, std::string_view text) {
    std::vector<Token> tokens = korvanta::testing::reference_standard_tokenize(text, 255, {});
    for (Token& token : tokens) {
        token.text = detail::normalize_english_token_utf8(token.text, o.unicode_normalization, o.english_possessive,
                                                          o.lowercase);
    }
    const StringSet stop_source = !o.stop_filter ? StringSet{}
                                  : o.use_default_stop_words ? EnglishAnalyzer::default_stop_words()
                                                             : o.stop_words;
    korvanta::StopFilter(normalized(stop_source, o)).apply(tokens);
    const StringSet keywords = normalized(o.stem_exclusion_set, o);
    for (Token& token : tokens) {
        if (keywords.contains(token.text)) token.keyword = true;
    }
    if (o.stemming) korvanta::PorterStemFilter().apply(tokens);
    if (o.ascii_folding) korvanta::AsciiFoldingFilter().apply(tokens);
    korvanta::Analyzer::recompute_positions(tokens);
    return tokens;
}

std::vector<Token> step_list_run(const EnglishAnalyzer& analyzer, std::string_view text) {
    std::vector<Token> tokens = korvanta::StandardTokenizer().tokenize(text);
    korvanta::apply_token_steps(analyzer.steps(), tokens);
    korvanta::Analyzer::recompute_positions(tokens);
    return tokens;
}

std::string normalize_by_hand(const EnglishAnalyzerOptions& o, std::string_view text) {
    std::string out(text);
    if (o.unicode_normalization) out = detail::normalize_nfkc_utf8(out);
    if (o.lowercase) out = detail::lowercase_utf8(out);
    if (o.ascii_folding) out = detail::ascii_fold_utf8(out);
    return out;
}

TEST(EnglishAnalyzerSteps, StepListMatchesTheChainByHandAndTheFusedPass) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    SCOPED_TRACE(korvanta::testing::seed_note(seed));
    std::mt19937_64 rng(seed);
    for (unsigned switches = 0; switches < 128; ++switches) {
        // The seventh switch decides whether the caller's words, written in other forms than
        // the tokens, are the stop words.
        EnglishAnalyzerOptions options = korvanta::testing::english_options_from_bits(switches);
        options.stop_words = {"CATS", "runs", "\xEF\xBC\xA6ull"};
        options.stem_exclusion_set = switches % 2 == 0 ? StringSet{"Running", "ponies", "it's"} : StringSet{};
        const EnglishAnalyzer analyzer(options);
        for (int round = 0; round < 40; ++round) {
            const std::string text = korvanta::testing::random_text(rng);
            const std::vector<Token> by_steps = step_list_run(analyzer, text);
            ASSERT_EQ(by_steps, chain_by_hand(options, text)) << "switches " << switches << " text {" << text << "}";
            ASSERT_EQ(analyzer.analyze(text), by_steps) << "switches " << switches << " text {" << text << "}";
            ASSERT_EQ(analyzer.normalize(text), normalize_by_hand(options, text))
                << "switches " << switches << " text {" << text << "}";
        }
    }
}

// mark_keywords is the keyword step on its own: it marks and never clears.
TEST(EnglishAnalyzerSteps, MarkKeywordsIsTheKeywordStep) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"Running"};
    std::vector<Token> tokens = {{"running", 0, 7, 0, 1, false}, {"Running", 8, 15, 1, 1, false},
                                 {"dogs", 16, 20, 2, 1, true}};
    EnglishAnalyzer(options).mark_keywords(tokens);
    EXPECT_EQ(to_string(tokens), "running[0,7)+1@0* Running[8,15)+1@1 dogs[16,20)+1@2*");
    EnglishAnalyzer().mark_keywords(tokens);
    EXPECT_EQ(to_string(tokens), "running[0,7)+1@0* Running[8,15)+1@1 dogs[16,20)+1@2*");
}

}  // namespace
