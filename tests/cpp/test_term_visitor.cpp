// for_each_term visits exactly the tokens of analyze, field for field and in order, for every
// option combination of the English analyzer, on chosen and on random text, and for an
// analyzer that only has the base implementation.
#include <korvanta/english_analyzer.hpp>

#include "support/english_options.hpp"
#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/visited_tokens.hpp"
#include "support/simple_analyzers.hpp"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace korvanta {
namespace {

std::string render_visited(const Analyzer& analyzer, std::string_view text) {
    return testing::checked_to_string(testing::visited_tokens(analyzer, text), text);
}

EnglishAnalyzerOptions with_word_sets(EnglishAnalyzerOptions options) {
    options.stop_words = {"The", "the", "und", "caf\xC3\xA9", "it's"};
    options.stem_exclusion_set = {"running", "News", "caf\xC3\xA9s"};
    return options;
}

const std::vector<std::string> chosen_texts = {
    "",
    "   ,;!",
    "The Cats' toys",
    "John's running shoes; the NEWS isn't it's",
    "foo:bar a:b:c 12:30 a::b __init__ ___",
    "Caf\xC3\xA9s na\xC3\xAFve Stra\xC3\x9F" "e \xEF\xAC\x81nal \xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F",
    "John\xE2\x80\x99s \xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80",
    "ill\xFF" "formed \xC3 bytes",
    std::string(300, 'x') + " long",
};

// Words and separators that exercise every step: stop words in any case, possessives,
// colons, digits, non-ASCII letters, marks, compatibility forms and ill-formed bytes.
std::string random_text(std::mt19937_64& random) {
    static const std::vector<std::string> parts = {
        "the", "The", "THE", "cats", "John's", "JOHN'S", "it's", "running", "News", "und",
        "foo", ":", "12", "3.5", "_", "'", " ", " ", " ", "\n", ",", ".", "\t", "-",
        "caf\xC3\xA9", "CAF\xC3\x89S", "e\xCC\x81", "\xEF\xAC\x81", "\xE2\x80\x99s",
        "\xEF\xBC\x87s", "\xD0\xB9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\xC3",
        std::string(40, 'a')};
    std::uniform_int_distribution<std::size_t> count(0, 40);
    std::uniform_int_distribution<std::size_t> which(0, parts.size() - 1);
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += parts[which(random)];
    return text;
}

TEST(TermVisitor, VisitsTheTokensOfAnalyzeForEveryOptionCombination) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    std::mt19937_64 random(seed);
    for (const EnglishAnalyzerOptions& options : testing::every_boolean_combination()) {
        const EnglishAnalyzer analyzer(with_word_sets(options));
        std::vector<std::string> texts = chosen_texts;
        for (int i = 0; i < 40; ++i) texts.push_back(random_text(random));
        for (const std::string& text : texts) {
            ASSERT_EQ(render_visited(analyzer, text), testing::analyze_checked(analyzer, text))
                << "options " << testing::describe(options) << " seed " << seed << " text " << text;
        }
    }
}

TEST(TermVisitor, BaseImplementationVisitsAnalyze) {
    const testing::SplitLowercaseAnalyzer analyzer({"drop"});
    for (const std::string text : {"", "A b drop C", "drop drop", "x"}) {
        EXPECT_EQ(render_visited(analyzer, text), testing::analyze_checked(analyzer, text)) << text;
    }
}

TEST(TermVisitor, ViewsAreValidDuringTheCallback) {
    const EnglishAnalyzer analyzer;
    std::vector<std::string> copied;
    analyzer.for_each_term("Running dogs, the cats", [&](const TermView& term) {
        copied.emplace_back(term.text);
    });
    EXPECT_EQ(copied, (std::vector<std::string>{"run", "dog", "cat"}));
}

// The terms come while the text is still being segmented, so a callback that analyzes other
// text on the same thread must leave the outer segmentation where it was; non-ASCII text
// keeps ICU's iterator busy between the terms.
TEST(TermVisitor, CallbacksMayAnalyzeOtherTextOnTheSameThread) {
    const EnglishAnalyzer analyzer;
    for (const std::string text : {"\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0 \xD1\x81\xD0\xBF\xD0\xB8\xD1\x82 na\xC3\xAFve caf\xC3\xA9s",
                                   "running \xE6\x97\xA5\xE6\x9C\xAC dogs, the caf\xC3\xA9 cats"}) {
        std::vector<std::string> seen;
        std::vector<std::string> inner;
        analyzer.for_each_term(text, [&](const TermView& term) {
            seen.emplace_back(term.text);
            inner = analyzer.analyze_terms("\xD0\xA1\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB0 caf\xC3\xA9 jumps");
        });
        EXPECT_EQ(seen, analyzer.analyze_terms(text)) << text;
        EXPECT_EQ(inner, (std::vector<std::string>{"\xD1\x81\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB0", "caf\xC3\xA9", "jump"}));
    }
}

}  // namespace
}  // namespace korvanta
