// nfkd_by_stable_sort against ICU's NFKD normalizer, and where has_long_nonstarter_run sees
// a long run of marks.
#include "text/sorted_decomposition.hpp"

#include <korvanta/detail/utf8_text.hpp>

#include <gtest/gtest.h>

#include "support/random_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using korvanta::detail::has_long_nonstarter_run;
using korvanta::detail::nfkd_by_stable_sort;
using korvanta::testing::seed_note;
using korvanta::testing::test_seed;

icu::UnicodeString icu_nfkd(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString out = nfkd->normalize(text, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Every code point after a letter and between marks of a lower and a higher class, so that
// its decomposition's marks are ordered among others; blocks of 256 in one text.
TEST(SortedDecomposition, EveryCodePointDecomposesAsIcuDoes) {
    for (UChar32 block = 0; block <= 0x10FFFF; block += 256) {
        icu::UnicodeString text;
        for (UChar32 c = block; c < block + 256; ++c) {
            if (U_IS_SURROGATE(c)) continue;
            text.append(u'a').append(UChar32{0x0301}).append(c).append(UChar32{0x0316});
            text.append(c).append(UChar32{0x05B0});
        }
        ASSERT_EQ(utf8(nfkd_by_stable_sort(text)), utf8(icu_nfkd(text))) << "block at U+" << std::hex << block;
    }
}

// Long random runs of marks of many classes (some decomposing into several marks, some
// supplementary), now and then a base letter, a precomposed letter or a Hangul syllable.
TEST(SortedDecomposition, RandomRunsOfMarksDecomposeAsIcuDoes) {
    static const std::vector<UChar32> pieces = {
        0x0301, 0x0300, 0x0316, 0x0327, 0x0334, 0x0345, 0x05B0, 0x05B4, 0x093C, 0x094D, 0x0E38,
        0x0E48, 0x0F71, 0x0F72, 0x0F73, 0x0F75, 0x0F81, 0x0344, 0x0340, 0x1D165, 0x1D16D,
        0x1D15F, 0x1D160, 0x302A, 0x3099, 0x0E31, 0x0653, 0x0670, 0x0061, 0x01D5, 0x1E69,
        0xAC00, 0x1161, 0xFB2C, 0x0390};
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    for (int round = 0; round < 300; ++round) {
        icu::UnicodeString text;
        const bool marks_only = round % 2 == 0;
        for (auto n = random() % 400; n > 0; --n) {
            const UChar32 c = pieces[random() % pieces.size()];
            if (marks_only && (c == 0x0061 || c >= 0xAC00)) continue;
            text.append(c);
        }
        ASSERT_EQ(utf8(nfkd_by_stable_sort(text)), utf8(icu_nfkd(text))) << seed_note(seed) << " round " << round;
    }
}

// NFKC of text with long runs of marks (ordered by sorting first) is ICU's NFKC: marks that
// compose with the letter before them and marks that block them, in runs of every length.
TEST(SortedDecomposition, NfkcOfLongRunsOfMarksIsIcus) {
    static const std::vector<UChar32> pieces = {0x0301, 0x0300, 0x0316, 0x0327, 0x0308, 0x05B0, 0x0345,
                                                0x0F73, 0x1D165, 0x3099, 0x0061, 0x0065, 0x03B9, 0x304B,
                                                0x1100, 0x1161, 0x11A8, 0xFB2C, 0x2126};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    for (int round = 0; round < 200; ++round) {
        icu::UnicodeString text;
        // Mostly marks, so that many runs pass the length where sorting takes over.
        const std::size_t base_letter_odds = 2 + random() % 200;
        for (auto n = random() % 600; n > 0; --n) {
            const UChar32 mark = pieces[random() % 10];
            text.append(random() % base_letter_odds == 0 ? pieces[random() % pieces.size()] : mark);
        }
        const icu::UnicodeString expected = nfkc->normalize(text, status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(korvanta::detail::normalize_nfkc_utf8(utf8(text)), utf8(expected)) << seed_note(seed) << " round " << round;
    }
}

TEST(SortedDecomposition, LongRunsOfNonstarters) {
    struct Case {
        std::u16string text;
        std::size_t longest;
        bool expected;
    };
    const std::vector<Case> cases = {
        // A run as long as allowed, and one longer.
        {u"a\u0301\u0316\u0301", 3, false},
        {u"a\u0301\u0316\u0301\u0316", 3, true},
        // A letter, an ideograph or a mark of class 0 (Thai mai han-akat) ends a run.
        {u"\u0301\u0316b\u0301\u0316", 3, false},
        {u"\u0301\u0316\u4E00\u0301\u0316", 3, false},
        {u"\u0301\u0316\u0E31\u0301\u0316", 3, false},
        // A character of class 0 whose decomposition starts with a mark counts.
        {u"\u0F73\u0F73\u0F73\u0F73", 3, true},
        // A supplementary mark counts once.
        {u"\U0001D165\U0001D165\U0001D165", 3, false},
        {u"", 0, false},
        {u"\u0301", 0, true},
    };
    for (const Case& c : cases) {
        const icu::UnicodeString text(c.text.data(), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(has_long_nonstarter_run(text, c.longest), c.expected) << utf8(text) << " " << c.longest;
    }
}

}  // namespace
