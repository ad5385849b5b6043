#include <korvanta/analyzer.hpp>
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/porter_stem_filter.hpp>
#include <korvanta/stop_filter.hpp>

#include "support/gtest_checks.hpp"
#include "support/simple_analyzers.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

using testing::checked_to_string;

// Tokens of `source` cut at every single space (two spaces in a row make an empty token),
// offsets in UTF-16 units, increments as given (1 where none is given), positions derived
// from the increments, `keyword` set at the given indices.
std::vector<Token> tokens_of(std::string_view source, std::vector<std::uint64_t> increments = {},
                             std::vector<std::size_t> keywords = {}) {
    std::vector<Token> tokens;
    std::size_t word_start = 0;
    for (std::size_t i = 0; i <= source.size(); ++i) {
        if (i < source.size() && source[i] != ' ') continue;
        const std::size_t index = tokens.size();
        Token token;
        token.text = std::string(source.substr(word_start, i - word_start));
        token.start_offset = testing::utf16_length(source.substr(0, word_start));
        token.end_offset = testing::utf16_length(source.substr(0, i));
        token.position_increment = index < increments.size() ? increments[index] : 1;
        tokens.push_back(token);
        word_start = i + 1;
    }
    for (const std::size_t index : keywords) tokens.at(index).keyword = true;
    Analyzer::recompute_positions(tokens);
    return tokens;
}

struct StopCase {
    StringSet stop_words;
    std::string source;
    std::vector<std::uint64_t> increments;
    std::string expected;
};

TEST(StopFilter, RemovesStopWordsAndKeepsTheirPositionGaps) {
    const std::vector<StopCase> cases = {
        // Removed tokens add their increments to the next kept token.
        {{"the", "a"}, "the cat sat", {}, "cat[4,7)+2@1 sat[8,11)+1@2"},
        {{"the", "a"}, "cat the a sat", {}, "cat[0,3)+1@0 sat[10,13)+3@3"},
        {{"the"}, "the cat the the sat", {}, "cat[4,7)+2@1 sat[16,19)+3@4"},
        // Only stop words: nothing is left; trailing ones leave no trace on earlier tokens.
        {{"the", "a"}, "the a the", {}, ""},
        {{"the", "a"}, "cat sat the a", {}, "cat[0,3)+1@0 sat[4,7)+1@1"},
        // Matching is exact bytes: no case folding, no normalization.
        {{"the"}, "The cat", {}, "The[0,3)+1@0 cat[4,7)+1@1"},
        {{"cafe"}, "café cafe", {}, "café[0,4)+1@0"},
        // The empty string is a stop word like any other.
        {{""}, "cat  sat", {}, "cat[0,3)+1@0 sat[5,8)+2@2"},
        // A kept token stacked at increment 0 keeps 0 and shares the previous position.
        {{"the"}, "cat kitty sat", {1, 0, 1}, "cat[0,3)+1@0 kitty[4,9)+0@0 sat[10,13)+1@1"},
        {{"the"}, "the cat kitty", {1, 1, 0}, "cat[4,7)+2@1 kitty[8,13)+0@1"},
        // A removed token at increment 0 adds nothing to the next kept token.
        {{"the"}, "cat the sat", {1, 0, 1}, "cat[0,3)+1@0 sat[8,11)+1@1"},
        {{"the"}, "the cat", {0, 1}, "cat[4,7)+1@0"},
    };
    for (const StopCase& c : cases) {
        std::vector<Token> tokens = tokens_of(c.source, c.increments);
        StopFilter(c.stop_words).apply(tokens);
        EXPECT_EQ(checked_to_string(tokens, c.source), c.expected) << c.source;
    }
}

TEST(StopFilter, StoresTheWordsUnchanged) {
    const StopFilter filter({"The", "ＣＡＴ"});
    EXPECT_EQ(filter.stop_words(), (StringSet{"The", "ＣＡＴ"}));
}

TEST(StopFilter, EmptySetLeavesTheListUntouched) {
    // Increments of 0 and positions that disagree with the increments would be rewritten
    // by any pass over the list; with no stop words there must be none.
    std::vector<Token> tokens = {
        {"cat", 0, 3, 7, 0, false},
        {"the", 4, 7, 1, 3, true},
        {"sat", 8, 11, 0, 0, false},
    };
    const std::vector<Token> before = tokens;
    const Token* const storage = tokens.data();
    const std::size_t capacity = tokens.capacity();

    StopFilter(StringSet{}).apply(tokens);

    EXPECT_EQ(tokens.data(), storage);
    EXPECT_EQ(tokens.capacity(), capacity);
    ASSERT_EQ(tokens.size(), before.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].text, before[i].text) << i;
        EXPECT_EQ(tokens[i].start_offset, before[i].start_offset) << i;
        EXPECT_EQ(tokens[i].end_offset, before[i].end_offset) << i;
        EXPECT_EQ(tokens[i].position, before[i].position) << i;
        EXPECT_EQ(tokens[i].position_increment, before[i].position_increment) << i;
        EXPECT_EQ(tokens[i].keyword, before[i].keyword) << i;
    }
}

struct RewriteCase {
    std::string source;
    std::vector<std::size_t> keywords;
    std::string expected;
};

TEST(PorterStemFilter, StemsAllButKeywordTokens) {
    const std::vector<RewriteCase> cases = {
        {"connections running", {}, "connect[0,11)+1@0 run[12,19)+1@1"},
        // Keyword tokens are left exactly as they are.
        {"connections running", {1}, "connect[0,11)+1@0 running[12,19)+1@1*"},
        {"Running", {0}, "Running[0,7)+1@0*"},
        // An empty text stays an empty token.
        {" cats", {}, "[0,0)+1@0 cat[1,5)+1@1"},
    };
    const PorterStemFilter filter;
    for (const RewriteCase& c : cases) {
        std::vector<Token> tokens = tokens_of(c.source, {}, c.keywords);
        filter.apply(tokens);
        EXPECT_EQ(checked_to_string(tokens, c.source), c.expected) << c.source;
    }
}

TEST(AsciiFoldingFilter, FoldsEveryTokenKeywordsIncluded) {
    const std::vector<RewriteCase> cases = {
        {"Café Straße plain", {}, "Cafe[0,4)+1@0 Strasse[5,11)+1@1 plain[12,17)+1@2"},
        // Keywords escape stemming only, not folding.
        {"Café Straße", {0}, "Cafe[0,4)+1@0* Strasse[5,11)+1@1"},
        // A lone combining mark folds to nothing; the token stays, empty.
        {"\xCC\x81 x", {}, "[0,1)+1@0 x[2,3)+1@1"},
    };
    const AsciiFoldingFilter filter;
    for (const RewriteCase& c : cases) {
        std::vector<Token> tokens = tokens_of(c.source, {}, c.keywords);
        filter.apply(tokens);
        EXPECT_EQ(checked_to_string(tokens, c.source), c.expected) << c.source;
    }
}

TEST(TokenFilters, KeepPositionFieldsOfTheTokensTheyRewrite) {
    // Increment-0 tokens pass the text filters with their position fields as they were.
    const std::string source = "cats Café";
    std::vector<Token> tokens = tokens_of(source, {1, 0});
    PorterStemFilter().apply(tokens);
    AsciiFoldingFilter().apply(tokens);
    EXPECT_EQ(checked_to_string(tokens, source), "cat[0,4)+1@0 Cafe[5,9)+0@0");
}

}  // namespace
}  // namespace korvanta
