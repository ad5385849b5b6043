#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/reference_tokenizer.hpp"
#include "support/simple_analyzers.hpp"

#include "analysis/standard_tokenization.hpp"
#include "analysis/token_assembler.hpp"
#include <korvanta/detail/icu_utf16.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

using testing::analyze_checked;
using testing::TokenizerOnlyAnalyzer;

struct TokenizerCase {
    std::string text;
    std::string expected;
};

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(StandardTokenizer, SegmentsJoinsAndSplitsWords) {
    const std::string mathematical_a = "\xF0\x9D\x90\x80";  // U+1D400, two UTF-16 units
    const std::vector<TokenizerCase> cases = {
        // Nothing to keep.
        {"", ""},
        {"  ,.;!? -- ", ""},
        // Word segments with UTF-16 offsets; case and form kept.
        {"Hello, world!", "Hello[0,5)+1@0 world[7,12)+1@1"},
        {"na\xC3\xAFve caf\xC3\xA9", "na\xC3\xAFve[0,5)+1@0 caf\xC3\xA9[6,10)+1@1"},
        {mathematical_a + " x", mathematical_a + "[0,2)+1@0 x[3,4)+1@1"},
        // Numbers, kana and ideographs are words too.
        {"route 66", "route[0,5)+1@0 66[6,8)+1@1"},
        {"\xE3\x81\x8B\xE3\x81\xAA \xE6\x97\xA5", "\xE3\x81\x8B\xE3\x81\xAA[0,2)+1@0 \xE6\x97\xA5[3,4)+1@1"},
        // Colon joining: a single ASCII colon between neighbours that both hold a letter.
        {"foo:bar", "foo:bar[0,7)+1@0"},
        {"a:b:c", "a:b:c[0,5)+1@0"},
        {"see foo:bar baz", "see[0,3)+1@0 foo:bar[4,11)+1@1 baz[12,15)+1@2"},
        {"a::b", "a[0,1)+1@0 b[3,4)+1@1"},
        {"a: b", "a[0,1)+1@0 b[3,4)+1@1"},
        {"a:1", "a[0,1)+1@0 1[2,3)+1@1"},
        {"12:30", "12[0,2)+1@0 30[3,5)+1@1"},
        {"a\xEF\xBC\x9A" "b", "a[0,1)+1@0 b[2,3)+1@1"},  // fullwidth colon does not join
        // Underscore-only segments are dropped; underscores inside words stay.
        {"___", ""},
        {"__init__", "__init__[0,8)+1@0"},
        {"a ___ b", "a[0,1)+1@0 b[6,7)+1@1"},
        // Length splitting at the default maximum of 255 code units.
        {repeat("a", 255), repeat("a", 255) + "[0,255)+1@0"},
        {repeat("a", 300), repeat("a", 255) + "[0,255)+1@0 " + repeat("a", 45) + "[255,300)+1@1"},
    };
    const TokenizerOnlyAnalyzer analyzer;
    for (const TokenizerCase& c : cases) {
        EXPECT_EQ(analyze_checked(analyzer, c.text), c.expected) << "text: " << c.text;
    }
}

TEST(StandardTokenizer, SplitsAtSmallMaximumsAlongCodeUnits) {
    const std::string a = "\xF0\x9D\x90\x80";  // U+1D400
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::uint64_t, TokenizerCase>> cases = {
        {1, {"abc", "a[0,1)+1@0 b[1,2)+1@1 c[2,3)+1@2"}},
        {2, {"abcde fg", "ab[0,2)+1@0 cd[2,4)+1@1 e[4,5)+1@2 fg[6,8)+1@3"}},
        // A joined token is cut along the text, colons included.
        {3, {"ab:cd", "ab:[0,3)+1@0 cd[3,5)+1@1"}},
        // Cuts between the halves of a surrogate pair leave U+FFFD at the piece edges.
        {3, {a + a + a, a + replacement + "[0,3)+1@0 " + replacement + a + "[3,6)+1@1"}},
    };
    for (const auto& [maximum, c] : cases) {
        const TokenizerOnlyAnalyzer analyzer(maximum);
        EXPECT_EQ(analyze_checked(analyzer, c.text), c.expected) << "max " << maximum << ": " << c.text;
    }
}

// Words, colons and underscores packed close, so that colon joins chain and meet the cuts of
// small maximums; non-ASCII letters, astral characters and ill-formed bytes between them.
std::string dense_colon_text(std::mt19937_64& rng) {
    static constexpr std::array<std::string_view, 22> pieces = {
        "a", "Bc", "xyz", "12", "3", ":", ":", "::", "_", "__", "_a_", " ", " ", "'", "'s", ".",
        "caf\xC3\xA9", "\xD0\x9A\xD0\xBE", "\xE6\x97\xA5", "\xF0\x9D\x90\x80", "\xF0\x9F\x98\x80", "\xFF"};
    std::uniform_int_distribution<std::size_t> count(0, 30);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    return text;
}

// The tokens handed over one at a time, collected, equal the tokens of the list-building
// tokenizer kept as the reference, on every segmentation path and at maximums from 1 (every
// unit its own piece) to none.
TEST(StandardTokenizer, StreamedTokensEqualTheListReference) {
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    std::mt19937_64 rng(seed);
    const std::string a = "\xF0\x9D\x90\x80";  // U+1D400, two UTF-16 units
    std::vector<std::string> texts = {
        "", "foo:bar a:b:c 12:30 a::b a: b :a x:1:y",
        "ab:cd:ef:gh " + repeat("k", 9) + ":" + repeat("m", 9),
        "caf\xC3\xA9:na\xC3\xAFve " + a + a + a + ":x " + "\xE6\x97\xA5:a:b",
        "__:a a:__ _a_:_b_ ___:___", repeat("ab:", 40) + "c",
    };
    for (int i = 0; i < 300; ++i) texts.push_back(i % 2 == 0 ? dense_colon_text(rng) : testing::random_text(rng));
    detail::WordSegmentationOptions icu_only;
    icu_only.ascii_fast_path = false;
    detail::WordSegmentationOptions every_stretch;
    every_stretch.min_ascii_stretch = 1;
    for (const detail::WordSegmentationOptions& options : {detail::WordSegmentationOptions{}, icu_only, every_stretch}) {
        for (const std::uint64_t maximum : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{4},
                                            std::uint64_t{7}, std::uint64_t{255}, std::uint64_t{1} << 40}) {
            for (const std::string& text : texts) {
                ASSERT_EQ(to_string(detail::standard_tokenize(text, maximum, options)),
                          to_string(testing::reference_standard_tokenize(text, maximum, options)))
                    << "max " << maximum << " fast path " << options.ascii_fast_path << " stretch "
                    << options.min_ascii_stretch << " text {" << text << "}";
            }
        }
    }
}

TEST(StandardTokenizer, HugeMaximumMeansNoLimit) {
    const TokenizerOnlyAnalyzer analyzer(std::uint64_t{1} << 40);
    EXPECT_EQ(analyze_checked(analyzer, repeat("b", 1000)), repeat("b", 1000) + "[0,1000)+1@0");
}

TEST(StandardTokenizer, RejectsZeroMaximumAndKeepsThePreviousOne) {
    try {
        StandardTokenizer tokenizer(0);
        FAIL() << "constructor accepted 0";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "standard tokenizer max token length must be greater than zero");
    }
    StandardTokenizer tokenizer(2);
    EXPECT_THROW(tokenizer.set_max_token_length(0), std::invalid_argument);
    EXPECT_EQ(tokenizer.max_token_length(), 2u);
    EXPECT_EQ(tokenizer.tokenize("abc").size(), 2u);
    tokenizer.set_max_token_length(3);
    EXPECT_EQ(tokenizer.tokenize("abc").size(), 1u);
}

TEST(StandardTokenizer, RejectsTextsIcuCannotIndex) {
    // Only the length is looked at, so a view over a small buffer stands in for a huge text.
    const char buffer[1] = {'a'};
    const StandardTokenizer tokenizer;
    for (const std::size_t size : {korvanta::detail::max_icu_input_bytes + 1, std::size_t{1} << 31}) {
        EXPECT_THROW(tokenizer.tokenize(std::string_view(buffer, size)), std::invalid_argument) << size;
    }
}

TEST(StandardTokenizer, IllFormedUtf8BecomesReplacementCharacters) {
    // The bad byte decodes to one U+FFFD (a symbol, so it separates words) and takes one unit.
    const TokenizerOnlyAnalyzer analyzer;
    EXPECT_EQ(analyze_checked(analyzer, "ab\xFF" "cd"), "ab[0,2)+1@0 cd[3,5)+1@1");
    EXPECT_EQ(analyze_checked(analyzer, "ab\xE6\x97" "cd"), "ab[0,2)+1@0 cd[3,5)+1@1");
}

TEST(StandardTokenizer, ThreadsSharingOneTokenizerSeeTheSameTokens) {
    const std::vector<std::string> texts = {
        "Hello, world!", "foo:bar baz 12:30", "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        repeat("longword ", 40), "__init__ ___ a::b"};
    const StandardTokenizer tokenizer(7);
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        expected.push_back(testing::checked_to_string(tokenizer.tokenize(text), text));
    }
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const std::string& text = texts[(t + round) % texts.size()];
                const std::string rendered = testing::checked_to_string(tokenizer.tokenize(text), text);
                if (rendered != expected[(t + round) % texts.size()]) seen[t].push_back(rendered);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& mismatches : seen) {
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    }
}

// Random code points from several scripts, punctuation, colons and underscores: the
// renderer checks offsets, ordering and positions; the pieces must respect the maximum.
TEST(StandardTokenizer, RandomTextKeepsInvariants) {
    const std::vector<char32_t> alphabet = {
        U'a', U'Z', U'7', U' ', U':', U'_', U'.', U'\'', U'-', U'\u00E9', U'\u0301', U'\u3042',
        U'\u65E5', U'\u0663', U'\U0001D400', U'\U0001F600', U'\u2019', U'\t', U'\u05D0'};
    std::mt19937 random(20261215);
    for (std::uint64_t maximum : {1, 2, 5, 255}) {
        const TokenizerOnlyAnalyzer analyzer(maximum);
        for (int round = 0; round < 300; ++round) {
            std::u32string code_points;
            const int length = static_cast<int>(random() % 40);
            for (int i = 0; i < length; ++i) code_points += alphabet[random() % alphabet.size()];
            std::string text;
            for (char32_t c : code_points) {
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else if (c < 0x800) {
                    text += static_cast<char>(0xC0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    text += static_cast<char>(0xE0 | (c >> 12));
                    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    text += static_cast<char>(0xF0 | (c >> 18));
                    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            analyze_checked(analyzer, text);
            std::uint64_t previous_end = 0;
            for (const Token& token : analyzer.analyze(text)) {
                EXPECT_LE(token.end_offset - token.start_offset, maximum);
                EXPECT_GE(token.start_offset, previous_end);
                EXPECT_EQ(token.position_increment, 1u);
                EXPECT_FALSE(token.text.empty());
                previous_end = token.end_offset;
            }
        }
    }
}

}  // namespace
}  // namespace korvanta

// Word segments from ICU are turned into UTF-8 by the tokenizer itself: every length of
// character and every surrogate pair give ICU's conversion, and a surrogate without its
// partner (which a segment cut across a pair would hold) gives U+FFFD as ICU's does.
TEST(StandardTokenizer, WordTextFromUtf16EqualsIcusConversion) {
    const std::u16string cases[] = {
        u"",
        u"word",
        u"\u00e9t\u00e9 \u0434\u043e\u043c",
        u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8",
        u"\U0001F600\U00010400x\U0010FFFF",
        u"\u007f\u0080\u07ff\u0800\uffff",
        std::u16string{u'a', static_cast<char16_t>(0xD83D)},
        std::u16string{static_cast<char16_t>(0xDE00), u'b'},
        std::u16string{static_cast<char16_t>(0xDC00), static_cast<char16_t>(0xD800)},
        std::u16string{static_cast<char16_t>(0xD800), static_cast<char16_t>(0xD800),
                       static_cast<char16_t>(0xDC00)},
    };
    for (const std::u16string& units : cases) {
        const icu::UnicodeString text(units.data(), static_cast<int32_t>(units.size()));
        std::string expected = "prefix";
        korvanta::detail::append_icu_as_utf8(text, expected);
        std::string actual = "prefix";
        korvanta::detail::token_rules::append_utf16_as_utf8(units.data(), static_cast<int32_t>(units.size()),
                                                            actual);
        EXPECT_EQ(actual, expected) << "case of " << units.size() << " code units";
    }
}
