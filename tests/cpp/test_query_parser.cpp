#include <korvanta/query/query_parser.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::query::ClauseOccur;
using korvanta::query::ParsedClause;
using korvanta::query::ParsedQuery;
using korvanta::query::QueryParser;
using namespace std::string_literals;

// Control bytes, DEL and bytes of 0x80 and above are shown as \xNN so rows stay readable.
std::string escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

struct ParseCase {
    std::string input;
    std::string expected;
};

TEST(QueryParser, ParsesTableOfCases) {
    const std::vector<ParseCase> cases = {
        // Nothing but whitespace yields no clause.
        {"", ""},
        {"   ", ""},
        // Words, markers, and markers standing apart from their clause.
        {"new york", "new york"},
        {"+apple -pie crust", "+apple -pie crust"},
        {"+ foo", "+foo"},
        {"-   apple", "-apple"},
        // A marker with nothing after it is dropped.
        {"+", ""},
        {"-", ""},
        {"+   ", ""},
        {"a -", "a"},
        // Only the first marker byte counts; later ones belong to the clause text.
        {"++a", "++a"},
        {"+-a", "+-a"},
        {"--a", "--a"},
        {"- -", "--"},
        // Markers count only at the start of a clause.
        {"a-b", "a-b"},
        {"a+b", "a+b"},
        // Phrases keep every inner byte, whitespace included.
        {"\"new york\" city", "\"new york\" city"},
        {"-\"new york\"", "-\"new york\""},
        {"- \"new york\"", "-\"new york\""},
        {"\"  spaced   out \"", "\"  spaced   out \""},
        {"\"a + -b\"", "\"a + -b\""},
        // An unterminated phrase runs to the end, trailing whitespace included.
        {"\"unterminated phrase  ", "\"unterminated phrase  \""},
        {"a \"b", "a \"b\""},
        // Empty phrases yield nothing and take their marker with them.
        {"\"\"", ""},
        {"\"", ""},
        {"+\"\"", ""},
        {"-\"", ""},
        {"+\"\" b", "b"},
        // No separator is needed after a closing quote.
        {"\"a b\"c", "\"a b\" c"},
        {"\"a\"\"b\"", "\"a\" \"b\""},
        {"\"a\"+b", "\"a\" +b"},
        // A quote that does not begin a clause is an ordinary byte.
        {"a\"b c\"d", "a\"b c\"d"},
        {"a\" b", "a\" b"},
        // Backslashes escape nothing, not even a quote inside a phrase.
        {"back\\slash", "back\\slash"},
        {"\"x \\\" y", "\"x \\\" y"},
        // Every ASCII whitespace byte separates clauses and may follow a marker.
        {"a\tb\nc\vd\fe\rf g", "a b c d e f g"},
        {"+\t\n\v\f\r a", "+a"},
        {"\"a\tb\n\" ", "\"a\tb\n\""},
        // NUL is not whitespace; it is parsed like any other byte.
        {"a\0b c"s, "a\0b c"s},
        {"\0"s, "\0"s},
        {"+\0"s, "+\0"s},
        {"\"\0\""s, "\"\0\""s},
        // Bytes of 0x80 and above are not whitespace in the "C" locale.
        {"caf\xC3\xA9 \xA0x", "caf\xC3\xA9 \xA0x"},
    };
    const QueryParser parser;
    for (const ParseCase& row : cases) {
        const ParsedQuery query = parser.parse(row.input);
        EXPECT_EQ(escaped(to_string(query)), escaped(row.expected)) << "input: " << escaped(row.input);
        // text is the whole input, markers and whitespace that produced nothing included.
        EXPECT_EQ(query.text, row.input) << "input: " << escaped(row.input);
    }
}

// Each ASCII byte between two letters and in front of one: exactly the six whitespace
// bytes separate, "+", "-" and the quote act only at the start of a clause.
TEST(QueryParser, ClassifiesEveryAsciiByte) {
    const std::string whitespace = " \t\n\v\f\r";
    const QueryParser parser;
    for (int value = 0; value < 0x80; ++value) {
        const char byte = static_cast<char>(value);
        const std::string shown = escaped(std::string(1, byte));
        const bool is_space = whitespace.find(byte) != std::string::npos;

        const std::string between = "a"s + byte + "b";
        EXPECT_EQ(to_string(parser.parse(between)), is_space ? "a b" : between)
            << "byte " << shown;

        const std::string leading = byte + "b"s;
        std::string expected = leading;
        if (is_space) expected = "b";
        if (byte == '+') expected = "+b";
        if (byte == '-') expected = "-b";
        if (byte == '"') expected = "\"b\"";
        EXPECT_EQ(to_string(parser.parse(leading)), expected) << "byte " << shown;
    }
}

TEST(QueryParser, RandomBytesKeepInvariants) {
    // Biased toward the bytes the syntax cares about, with NUL and non-ASCII bytes mixed in.
    const std::string alphabet = " \t\n\v+-\"\"ab\\\0\xC3\xA9\xFF"s;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    const QueryParser parser;

    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string input;
        const int size = length(rng);
        for (int k = 0; k < size; ++k) input += alphabet[pick(rng)];
        const ParsedQuery query = parser.parse(input);
        SCOPED_TRACE("input: " + escaped(input));

        ASSERT_EQ(query.text, input);
        // Clause texts are non-overlapping slices of the input, in input order.
        std::size_t cursor = 0;
        for (const ParsedClause& clause : query.clauses) {
            ASSERT_FALSE(clause.text.empty());
            const std::size_t found = input.find(clause.text, cursor);
            ASSERT_NE(found, std::string::npos) << escaped(to_string(clause));
            cursor = found + clause.text.size();
            if (clause.quoted) {
                EXPECT_EQ(clause.text.find('"'), std::string::npos) << escaped(to_string(clause));
            } else {
                for (const char c : clause.text) {
                    EXPECT_FALSE(std::string(" \t\n\v\f\r").find(c) != std::string::npos)
                        << escaped(to_string(clause));
                }
            }
        }
        // The text form is the query syntax: parsing it gives the same clauses.
        EXPECT_EQ(parser.parse(to_string(query)).clauses, query.clauses);
    }
}

}  // namespace
