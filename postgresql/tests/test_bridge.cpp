// The C interface of the PostgreSQL extension without a server: the parser's word spans are
// the tokenizer's tokens as byte ranges of the text, and every failure comes back as a KvError
// of the right kind instead of an exception.

#include <korvanta_bridge.h>

#include <korvanta/standard_tokenizer.hpp>
#include <support/random_text.hpp>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// U8_NEXT moves i past the sequence it reads, so the loop has no increment of its own, and it sets
// c negative for an ill-formed sequence. An empty text counts as valid.
bool is_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Cuts the text at the spans kv_tokenize returns, so byte offsets can be compared with expected
// words as strings. The span checks are EXPECTs: a bad span is recorded as a failure while the
// loop goes on and the array is still freed.
std::vector<std::string> word_slices(std::string_view text) {
    KvError error;
    std::size_t count = 0;
    KvSpan* spans = kv_tokenize(text.data(), text.size(), &count, &error);
    // The error struct is not initialized before the call, so this also requires a successful call
    // to write KV_OK itself.
    EXPECT_EQ(error.kind, KV_OK) << error.message;
    std::vector<std::string> slices;
    std::uint32_t previous_end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Spans must come in text order without overlapping, but may touch: one ending at byte 6
        // and the next starting at 6 pass. The following check refuses an empty span.
        EXPECT_LE(previous_end, spans[i].start);
        EXPECT_LT(spans[i].start, spans[i].end);
        EXPECT_LE(spans[i].end, text.size());
        slices.emplace_back(text.substr(spans[i].start, spans[i].end - spans[i].start));
        previous_end = spans[i].end;
    }
    // A text without words gives a null array, which free accepts, so it needs no case of its own.
    std::free(spans);
    return slices;
}

// The emoji before "dogs" takes 4 bytes in UTF-8 but 2 units in UTF-16, so the word must start at
// byte 4; a span left in UTF-16 units would start at 2 and cut the wrong slice.
TEST(PostgresqlBridge, WordSpansAreTheTokenizersTokensAsBytes) {
    // Surrogate pairs and multi-byte characters before and between words move the byte offsets
    // away from the UTF-16 ones.
    EXPECT_EQ(word_slices("😀dogs, 東京 café 😀😀 x:y"), (std::vector<std::string>{"dogs", "東京", "café", "x:y"}));
    EXPECT_EQ(word_slices(""), std::vector<std::string>{});

    const korvanta::StandardTokenizer tokenizer;
    // The seed is printed with a failing text, so the same sequence of random texts can be
    // produced again.
    const std::uint64_t seed = korvanta::testing::test_seed();
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 2000; ++i) {
        const std::string text = korvanta::testing::random_text(rng);
        if (!is_utf8(text)) continue;  // PostgreSQL hands over checked text only
        std::vector<std::string> expected;
        for (const korvanta::Token& token : tokenizer.tokenize(text)) expected.push_back(token.text);
        ASSERT_EQ(word_slices(text), expected) << text << "; " << korvanta::testing::seed_note(seed);
    }
}

// One analyzer serves all four calls, which shows that a dropped token leaves nothing behind that
// changes the next result.
TEST(PostgresqlBridge, LexizeRunsTheStepsOnOneToken) {
    KvError error;
    const char* names[] = {"stem_exclusion_set"};
    const char* values[] = {"running"};
    KvAnalyzer* analyzer = kv_analyzer_create(names, values, 1, &error);
    ASSERT_NE(analyzer, nullptr) << error.message;
    // The term is copied into a std::string at once because its buffer is only valid until the
    // next kv_lexize call. Any result other than 1 is shown in parentheses, so a dropped token
    // reads "(0)" and a failure "(-1)".
    const auto lexize = [&](std::string_view token) {
        const char* term = nullptr;
        std::size_t length = 0;
        const int kept = kv_lexize(analyzer, token.data(), token.size(), &term, &length, &error);
        return kept == 1 ? std::string(term, length) : "(" + std::to_string(kept) + ")";
    };
    EXPECT_EQ(lexize("Dogs"), "dog");
    EXPECT_EQ(lexize("Running"), "running");  // a keyword
    EXPECT_EQ(lexize("The"), "(0)");         // a stop word
    EXPECT_EQ(lexize("ＡＢＣ's"), "abc");
    kv_analyzer_destroy(analyzer);
}

// The same KvError is passed to each call, so every failure has to overwrite the kind and message
// left by the one before.
TEST(PostgresqlBridge, FailuresComeBackAsErrorsOfTheirKind) {
    KvError error;
    const char* names[] = {"stemm"};
    const char* values[] = {"1"};
    EXPECT_EQ(kv_analyzer_create(names, values, 1, &error), nullptr);
    EXPECT_EQ(error.kind, KV_INVALID_PARAMETER);
    EXPECT_STREQ(error.message, "unknown option: 'stemm'");

    struct Case {
        std::string rules, options;
        KvErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {"nyc new york", "", KV_INVALID_RULES, "invalid rewrite statement: nyc new york"},
        {"include \"x.txt\"", "", KV_INVALID_RULES,
         "rewrite include statements are only supported when loading from a file"},
        {"", "stemming maybe", KV_INVALID_PARAMETER, "option stemming takes 1 or 0, not 'maybe'"},
        {"", "'unterminated", KV_INVALID_PARAMETER, "unterminated quote in tokenizer arguments"},
        // The options are refused before the rules are read.
        {"nyc new york", "bogus 1", KV_INVALID_PARAMETER, "unknown option: 'bogus'"},
    };
    for (const Case& c : cases) {
        std::size_t length = 0;
        // The query is the same plain word in each case, so a refusal can only come from the rules
        // or the options.
        const std::string query = "dogs";
        EXPECT_EQ(kv_tsquery_text(query.data(), query.size(), c.rules.data(), c.rules.size(), c.options.data(),
                                  c.options.size(), &length, &error),
                  nullptr);
        EXPECT_EQ(error.kind, c.kind) << c.rules << " / " << c.options;
        EXPECT_EQ(std::string(error.message), c.message);
    }
}

TEST(PostgresqlBridge, PreparedRulesAreKeptPerRulesAndOptions) {
    KvError error;
    // A failure is returned as text beginning with "error: ", so a failed comparison prints the
    // reason instead of reading a null pointer.
    const auto tsquery = [&](std::string_view rules, std::string_view options) {
        std::size_t length = 0;
        const std::string query = "nyc Cafés";
        const char* text = kv_tsquery_text(query.data(), query.size(), rules.data(), rules.size(), options.data(),
                                           options.size(), &length, &error);
        return text == nullptr ? std::string("error: ") + error.message : std::string(text, length);
    };
    // The second round repeats the four combinations after the others have run in between, so a
    // result kept under the wrong key would show. The second and third share their rules and
    // differ only in options: 'café' against 'cafe' tells them apart.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(tsquery("", ""), "('nyc') | ('café')");
        EXPECT_EQ(tsquery("nyc => new york", ""), "('nyc' | ('new' <-> 'york')) | ('café')");
        EXPECT_EQ(tsquery("nyc => new york", "ascii_folding 1"), "('nyc' | ('new' <-> 'york')) | ('cafe')");
        EXPECT_EQ(tsquery("nyc -> ny", "stemming 0"), "('ny') | ('cafés')");
    }
}

}  // namespace
