// The parts of the SQLite extension that need no SQLite: documents made ready for the analyzer
// with their byte offsets, MATCH expressions, tokenizer arguments, the bounded caches and the
// text handed back to SQL.

#include "match_expression.hpp"
#include "recent_cache.hpp"
#include "sql_text.hpp"
#include "tokenizer_arguments.hpp"
#include "utf8_offsets.hpp"

#include <support/random_text.hpp>

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_loader.hpp>

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanta::sqlite {
namespace {

// The byte offset of every UTF-16 unit of the analyzer's text, and of its end.
std::vector<std::size_t> unit_offsets(const Utf8Document& document) {
    const auto text = document.text();
    const auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::size_t> offsets;
    for (int32_t unit = 0; unit <= units.length(); ++unit) offsets.push_back(document.byte_offset(unit));
    return offsets;
}

struct DocumentCase {
    std::string bytes;
    std::string text;                   // what the analyzer reads
    std::vector<std::size_t> offsets;   // per UTF-16 unit, then the end
};

const std::string fffd = "\xEF\xBF\xBD";

const DocumentCase document_cases[] = {
    // Well-formed text is read as it is; offsets step by each character's bytes.
    {"", "", {0}},
    {"ab", "ab", {0, 1, 2}},
    {"é😀x", "é😀x", {0, 2, 2, 6, 7}},              // a surrogate pair: both units at its first byte
    {"a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz", {0, 1, 4, 5}},  // a U+FFFD in the text is kept, not repaired
    // Each maximal ill-formed subsequence is one U+FFFD, mapped to its first byte.
    {"a\xFFz", "a" + fffd + "z", {0, 1, 2, 3}},
    {"\xE2\x82", fffd, {0, 2}},                      // a cut three-byte sequence is one subsequence
    {"\xED\xA0\x80", fffd + fffd + fffd, {0, 1, 2, 3}},   // an encoded surrogate: three
    {"\xC0\xAF!", fffd + fffd + "!", {0, 1, 2, 3}},  // an overlong form: two
    {"\xF0\x9F\x98x", fffd + "x", {0, 3, 4}},        // a cut four-byte sequence, then ASCII
    {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, {0, 1, 2, 3, 4}},  // past U+10FFFF
};

TEST(Utf8Document, TextAndOffsets) {
    Utf8Document document;
    for (const DocumentCase& row : document_cases) {
        document.reset(row.bytes);
        EXPECT_EQ(document.text(), row.text) << ::testing::PrintToString(row.bytes);
        EXPECT_EQ(unit_offsets(document), row.offsets) << ::testing::PrintToString(row.bytes);
    }
}

// What the analyzer reads of the repaired text is what it reads of the original, and each
// token's bytes in the original are exactly its characters.
void check_document(const EnglishAnalyzer& analyzer, const std::string& bytes, const std::string& note) {
    Utf8Document document;
    document.reset(bytes);
    const auto tokens = analyzer.analyze(document.text());
    ASSERT_EQ(tokens, analyzer.analyze(bytes)) << note;
    const auto offsets = unit_offsets(document);
    ASSERT_EQ(offsets.front(), 0U) << note;
    ASSERT_EQ(offsets.back(), bytes.size()) << note;
    for (std::size_t i = 1; i < offsets.size(); ++i) ASSERT_LE(offsets[i - 1], offsets[i]) << note;
    // A token cut at the maximum length can end between the two units of a surrogate pair; both
    // units map to the pair's first byte, so such an end (or the next piece's start) is taken
    // back to the start of the pair, and the character goes to the piece that ends after it.
    const auto text = document.text();
    const auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto pair_start = [&](std::uint64_t unit) {
        const auto at = static_cast<int32_t>(unit);
        return at > 0 && at < units.length() && U16_IS_TRAIL(units[at]) && U16_IS_LEAD(units[at - 1]) ? unit - 1
                                                                                                       : unit;
    };
    for (const Token& token : tokens) {
        const std::size_t start = document.byte_offset(token.start_offset);
        const std::size_t end = document.byte_offset(token.end_offset);
        ASSERT_LE(start, end) << note;
        const auto slice = icu::UnicodeString::fromUTF8(
            icu::StringPiece(bytes.data() + start, static_cast<int32_t>(end - start)));
        ASSERT_EQ(static_cast<std::uint64_t>(slice.length()),
                  pair_start(token.end_offset) - pair_start(token.start_offset))
            << note << " token " << to_string(token);
    }
}

TEST(Utf8Document, RandomTextAndBytesKeepTheAnalyzersReading) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    std::mt19937_64 rng(seed);
    const EnglishAnalyzer analyzer;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = korvanta::testing::random_text(rng);
        if (round % 2 == 1) {
            // Raw bytes, biased towards lead and continuation bytes.
            std::uniform_int_distribution<int> length(0, 40);
            std::uniform_int_distribution<int> byte(0, 255);
            bytes.clear();
            for (int n = length(rng); n > 0; --n) {
                const int b = byte(rng);
                bytes += static_cast<char>(b < 64 ? 0x80 + b : b < 96 ? 0xE0 + (b & 0x1F) : b);
            }
        }
        check_document(analyzer, bytes, korvanta::testing::seed_note(seed));
        if (HasFatalFailure()) return;
    }
}

struct ExpressionCase {
    std::string query;
    std::string rules;
    std::string expected;
};

const ExpressionCase expression_cases[] = {
    // Should clauses are OR-ed; a phrase's terms are joined with "+"; each term is verbatim.
    {"apple pie", "", R"(("=appl") OR ("=pie"))"},
    {"\"apple pie\"", "", R"(("=appl" + "=pie"))"},
    // Must clauses are AND-ed and leave should clauses out; must-not clauses are taken away.
    {"+apple +pie crust", "", R"(("=appl") AND ("=pie"))"},
    {"apple -pie -crust", "", R"((("=appl")) NOT (("=pie") OR ("=crust")))"},
    // Alternatives are OR-ed with their clause's phrase.
    {"nyc", "nyc => new york; nyc ~> big apple", R"(("=nyc" OR "=new" + "=york" OR "=big" + "=appl"))"},
    // Nothing to find, or only what must not be there: a phrase without terms, which matches nothing.
    {"", "", R"("=")"},
    {"the of", "", R"("=")"},
    {"-apple", "", R"("=")"},
    // A clause without terms is left out; the rest stands.
    {"+the apple", "", R"(("=appl"))"},
    // FTS5 syntax in the query is only words to the query parser, and its terms stay quoted
    // ("a" and "or" are stop words, "say" stems to "sai").
    {"say\"NEAR(a) OR body:x*", "", R"(("=sai" + "=near") OR ("=body:x"))"},
};

TEST(MatchExpression, Cases) {
    const EnglishAnalyzer analyzer;
    for (const ExpressionCase& row : expression_cases) {
        query::QueryAnalysisOptions options;
        options.rewrites = query::RewriteLoader().parse(row.rules);
        const query::QueryAnalyzer queries(analyzer, options);
        EXPECT_EQ(match_expression(queries.analyze(row.query)), row.expected) << row.query;
    }
}

TEST(MatchExpression, QuotedTermsDoubleTheirQuotes) {
    EXPECT_EQ(quoted_term("a\"b\"\""), R"("=a""b""""")");
    EXPECT_EQ(phrase({"a", "", "b"}), R"("=a" + "=b")");
    EXPECT_EQ(phrase({}), "");
}

struct ArgumentsCase {
    std::string text;
    std::vector<std::string> words;
};

const ArgumentsCase argument_cases[] = {
    {"", {}},
    {"korvanta", {}},
    {"korvanta ascii_folding 1", {"ascii_folding", "1"}},
    {"  stop_words  'a,b''c' ", {"stop_words", "a,b'c"}},
    {"x \"y z\" `w` [v]]u]", {"x", "y z", "w", "v]u"}},
    {"stemming'0'x'a b'", {"stemming", "0", "x", "a b"}},
};

TEST(TokenizerArguments, Split) {
    for (const ArgumentsCase& row : argument_cases) EXPECT_EQ(split_tokenizer_arguments(row.text), row.words) << row.text;
    EXPECT_THROW(split_tokenizer_arguments("'open"), std::invalid_argument);
}

TEST(TokenizerArguments, SetTheOptions) {
    EnglishAnalyzerOptions expected;
    expected.ascii_folding = true;
    expected.stemming = false;
    expected.stop_words = {"a", "b"};
    EXPECT_EQ(analyzer_options_from_arguments({"ascii_folding", "1", "stemming", "0", "stop_words", "a, b"}), expected);

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"stem", "0"}, "unknown option: 'stem'"},
        {{"stem"}, "unknown option: 'stem'"},
        {{"stemming"}, "option stemming needs a value"},
        {{"stemming", "maybe"}, "option stemming takes 1 or 0, not 'maybe'"},
        {{"stemming", std::string("1\0", 2)}, "tokenizer argument '1\\x00' holds a NUL byte"},
    };
    for (const auto& [arguments, reason] : refused) {
        try {
            analyzer_options_from_arguments(arguments);
            ADD_FAILURE() << reason;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), reason);
        }
    }
}

// ---- Bounded caches -------------------------------------------------------------------------

TEST(RecentCache, DropsTheLeastRecentlyUsedEntry) {
    RecentCache<int> cache(3);
    const auto value = [](int v) { return std::make_shared<const int>(v); };
    cache.insert("a", value(1));
    cache.insert("b", value(2));
    cache.insert("c", value(3));
    ASSERT_NE(cache.find("a"), nullptr);  // a is now the most recent; b the least
    cache.insert("d", value(4));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    EXPECT_EQ(*cache.find("d"), 4);

    // Replacing a key's value keeps one entry for it and makes it the most recent.
    cache.insert("a", value(10));
    EXPECT_EQ(cache.size(), 3u);
    cache.insert("e", value(5));  // drops c, the least recent after a's replacement
    EXPECT_EQ(cache.find("c"), nullptr);
    EXPECT_EQ(*cache.find("a"), 10);

    // A dropped value lives on while a caller holds it.
    const auto held = cache.find("d");
    for (int i = 0; i < 10; ++i) cache.insert("k" + std::to_string(i), value(i));
    EXPECT_EQ(cache.find("d"), nullptr);
    EXPECT_EQ(*held, 4);
    EXPECT_EQ(cache.size(), 3u);
}

TEST(RecentCache, KeysAreWholeByteStrings) {
    // The connection's keys join the rule path and the arguments with a NUL byte.
    RecentCache<int> cache(4);
    cache.insert(std::string("a\0b", 3), std::make_shared<const int>(1));
    cache.insert(std::string("a\0c", 3), std::make_shared<const int>(2));
    EXPECT_EQ(*cache.find(std::string("a\0b", 3)), 1);
    EXPECT_EQ(*cache.find(std::string("a\0c", 3)), 2);
    EXPECT_EQ(cache.find("a"), nullptr);
}

// ---- Text handed back to SQL ----------------------------------------------------------------

TEST(SqlText, EveryResultIsUtf8WithoutNul) {
    const std::pair<std::string, std::string> cases[] = {
        // Well-formed UTF-8 is kept as it is.
        {"", ""},
        {"unknown option: 'caf\xC3\xA9'", "unknown option: 'caf\xC3\xA9'"},
        {"\xF0\x9F\x98\x80 \xEF\xBF\xBD", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        // A NUL would end an error message: the rest of a path after it must still show.
        {std::string("/tmp/good.rules\0/x.rules: cannot open", 37), "/tmp/good.rules\\x00/x.rules: cannot open"},
        {std::string("'\xFF\0'", 4), "'\\xff\\x00'"},
        // Every byte of an ill-formed sequence is escaped, and nothing well-formed after it.
        {"caf\xE9 x", "caf\\xe9 x"},
        {"\xE2\x82", "\\xe2\\x82"},                      // a cut three-byte sequence
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},             // an encoded surrogate
        {"\xC0\xAF", "\\xc0\\xaf"},                      // an overlong form
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},    // past U+10FFFF
        {"\xE2\x82\xACx\x80", "\xE2\x82\xACx\\x80"},       // a stray trail byte after a euro sign
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(utf8_with_escapes(bytes), shown) << shown;
}

TEST(SqlText, RandomBytesComeOutAsUtf8) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    SCOPED_TRACE(korvanta::testing::seed_note(seed));
    std::mt19937_64 random(seed);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const std::string shown = utf8_with_escapes(bytes);
        const auto units = icu::UnicodeString::fromUTF8(shown);
        std::string back;
        units.toUTF8String(back);
        EXPECT_EQ(back, shown);  // ICU's conversion would replace anything ill-formed
        EXPECT_EQ(shown.find('\0'), std::string::npos);
    }
}

}  // namespace
}  // namespace korvanta::sqlite
