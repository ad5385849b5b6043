/*
 * Checks the analyzer base class through a small test analyzer that lowercases, splits on spaces
 * and drops the words it is given. One helper turns a list of increments into tokens and returns
 * the positions computed for them. The other tests run short texts through the public calls and
 * compare joined strings, the first term and empty results.
 */
#include "support/gtest_checks.hpp"
#include "support/simple_analyzers.hpp"

#include <korvanta/analyzer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanta {
namespace {

using testing::SplitLowercaseAnalyzer;

std::vector<std::uint64_t> positions_for(const std::vector<std::uint64_t>& increments) {
    std::vector<Token> tokens;
    for (std::uint64_t increment : increments) {
        // The position starts as 99, a value no case expects, so a position left unwritten shows
        // up as a mismatch.
        tokens.push_back(Token{"t", 0, 1, 99, increment, false});
    }
    Analyzer::recompute_positions(tokens);
    std::vector<std::uint64_t> positions;
    for (const Token& token : tokens) {
        // Before the push, positions.size() is the index of the current token, so this checks that
        // its increment was left unchanged.
        EXPECT_EQ(token.position_increment, increments[positions.size()]);
        positions.push_back(token.position);
    }
    return positions;
}

TEST(Analyzer, RecomputesPositionsFromIncrements) {
    using Positions = std::vector<std::uint64_t>;
    EXPECT_EQ(positions_for({}), Positions{});
    EXPECT_EQ(positions_for({1, 1, 1}), (Positions{0, 1, 2}));
    EXPECT_EQ(positions_for({1, 0, 1}), (Positions{0, 0, 1}));
    // A leading increment of 0 still gives position 0, and the following 1 stays there too,
    // whereas {2, 1} starts at 1.
    EXPECT_EQ(positions_for({0, 1, 1}), (Positions{0, 0, 1}));
    EXPECT_EQ(positions_for({2, 1}), (Positions{1, 2}));
    EXPECT_EQ(positions_for({3}), (Positions{2}));
}

TEST(Analyzer, JoinsTermsWithTheSeparator) {
    const SplitLowercaseAnalyzer analyzer({"the"});
    struct Case {
        std::string text;
        std::string separator;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", " ", ""},
        {"the the", ", ", ""},  // no terms: the separator is not written
        {"One", ", ", "one"},
        {"a B c", "", "abc"},
        {"a B c", " <-> ", "a <-> b <-> c"},
        {"x y", "\xE2\x80\x94", "x\xE2\x80\x94y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analyzer.analyze_to_string(c.text, c.separator), c.expected) << c.text;
    }
}

TEST(Analyzer, FirstTermAndNormalize) {
    const SplitLowercaseAnalyzer analyzer({"the"});
    // Lowercasing comes before the lookup of dropped words, so "The" matches "the" and "cat" is
    // the first term left.
    EXPECT_EQ(analyzer.analyze_term("The Cat sat"), "cat");
    EXPECT_EQ(analyzer.analyze_term("the"), std::nullopt);
    EXPECT_EQ(analyzer.analyze_term(""), std::nullopt);
    EXPECT_TRUE(analyzer.analyze("  ").empty());
    EXPECT_TRUE(analyzer.analyze_terms("the").empty());
    // normalize runs the character filters and normalize_text only: no tokenizing.
    EXPECT_EQ(analyzer.normalize("The  Cat!"), "The  Cat!");
}

}  // namespace
}  // namespace korvanta
