// normalize_english_token_utf8 against its ICU path (normalize_english_token_utf8_icu): the
// table of per-character results must give ICU's result for every character of the Basic
// Multilingual Plane, alone and beside the neighbours that could change its treatment
// (letters, marks, the possessive endings, sigma), for every set of flags, and for random
// tokens mixing table characters, characters that need ICU and ill-formed bytes.
#include "text/english_token_table.hpp"
#include <korvanta/detail/utf8_text.hpp>

#include <gtest/gtest.h>

#include "support/code_point_text.hpp"
#include "support/random_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace korvanta::detail;

using korvanta::testing::test_seed;

std::string utf8(UChar32 code_point) { return korvanta::testing::utf8_of(static_cast<char32_t>(code_point)); }

struct Flags {
    bool nfkc;
    bool possessive;
    bool lowercase;
};

// Every set with at least one step (with none the bytes are copied).
const std::vector<Flags>& all_flag_sets() {
    static const std::vector<Flags> sets = [] {
        std::vector<Flags> out;
        for (int bits = 1; bits < 8; ++bits) out.push_back({(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0});
        return out;
    }();
    return sets;
}

std::string describe(std::string_view text, const Flags& flags) {
    std::string out = "token \"" + std::string(text) + "\" bytes";
    static const char* digits = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out + " nfkc " + std::to_string(flags.nfkc) + " possessive " +
           std::to_string(flags.possessive) + " lowercase " + std::to_string(flags.lowercase);
}

// Both forms, the returned string and the token changed in place, against the ICU path.
// Returns false (after recording the failure) at the first token that differs.
bool matches_icu(std::string_view text, const Flags& flags) {
    const std::string result = normalize_english_token_utf8(text, flags.nfkc, flags.possessive, flags.lowercase);
    std::string in_place(text);
    normalize_english_token_utf8_in_place(in_place, flags.nfkc, flags.possessive, flags.lowercase);
    const std::string expected =
        normalize_english_token_utf8_icu(text, flags.nfkc, flags.possessive, flags.lowercase);
    EXPECT_EQ(result, expected) << describe(text, flags);
    EXPECT_EQ(in_place, expected) << "in place: " << describe(text, flags);
    return result == expected && in_place == expected;
}

// The neighbours that can change how a character is treated: letters either side, the three
// possessive endings (with s and S), a combining mark after it and before it, the same
// character twice, sigma either side (its final form looks at the letters around it), and a
// dotted capital I.
std::vector<std::string> contexts_of(const std::string& c) {
    return {c,
            "a" + c,
            c + "Z",
            "Ab" + c + "'s",
            c + "\xE2\x80\x99S",            // ’S
            "x" + c + "\xEF\xBC\x87s",      // ＇s
            "'" + c,
            c + "s",
            c + "\xCC\x81",                 // U+0301
            "\xCC\x88" + c,                 // U+0308
            c + c,
            "\xCE\x91\xCE\xA3" + c,         // ΑΣ
            c + "\xCE\xA3",                 // Σ
            "I" + c + "\xC4\xB0"};          // İ
}

void check_plane_slice(UChar32 first, UChar32 last, UChar32 step) {
    for (UChar32 c = first; c <= last; c += step) {
        if (U_IS_SURROGATE(c)) continue;
        for (const std::string& token : contexts_of(utf8(c))) {
            for (const Flags& flags : all_flag_sets()) {
                ASSERT_TRUE(matches_icu(token, flags)) << "U+" << std::hex << c;
            }
        }
    }
}

// One test per quarter of the plane, so that CTest can run them side by side.
TEST(EnglishTokenTable, BmpFirstQuarterMatchesIcu) { check_plane_slice(0x0000, 0x3FFF, 1); }
TEST(EnglishTokenTable, BmpSecondQuarterMatchesIcu) { check_plane_slice(0x4000, 0x7FFF, 1); }
TEST(EnglishTokenTable, BmpThirdQuarterMatchesIcu) { check_plane_slice(0x8000, 0xBFFF, 1); }
TEST(EnglishTokenTable, BmpLastQuarterMatchesIcu) { check_plane_slice(0xC000, 0xFFFF, 1); }

// Supplementary characters always go to ICU; this checks that none slips into the table path.
// A sample of every plane, denser in plane 1, which holds the mathematical letters whose NFKC
// form is ASCII.
TEST(EnglishTokenTable, SupplementaryCharactersMatchIcu) {
    check_plane_slice(0x10000, 0x1FFFF, 7);
    check_plane_slice(0x20000, 0x10FFFF, 509);
}

// Characters whose result, in some mode, is or ends in an apostrophe, s or S (found from ICU
// over the whole plane), paired with each other and with the ASCII ones: the possessive step
// must decide on the last two code points after NFKC whatever characters they came from.
TEST(EnglishTokenTable, PossessiveEndingsFromAnyCharactersMatchIcu) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<std::string> endings = {"'", "s", "S", "\xE2\x80\x99", "\xEF\xBC\x87"};
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) continue;
        const icu::UnicodeString normalized = nfkc->normalize(icu::UnicodeString(c), status);
        ASSERT_TRUE(U_SUCCESS(status));
        const UChar32 last = normalized.char32At(normalized.length() - 1);
        if (last == '\'' || last == 's' || last == 'S' || last == 0x2019 || last == 0xFF07) {
            endings.push_back(utf8(c));
        }
    }
    // U+FF07 and U+FF53 at least, U+017F (long s) and U+33A7 (m∕s) among them.
    for (const UChar32 expected : {0xFF07, 0xFF53, 0xFF33, 0x017F, 0x33A7}) {
        EXPECT_NE(std::find(endings.begin(), endings.end(), utf8(expected)), endings.end()) << std::hex << expected;
    }
    for (const std::string& first : endings) {
        for (const std::string& second : endings) {
            for (const std::string& token :
                 {first + second, "Jo" + first + second, "\xD0\x98" + first + second + second}) {
                for (const Flags& flags : all_flag_sets()) ASSERT_TRUE(matches_icu(token, flags));
            }
        }
    }
}

// Every ordered pair of characters whose NFKC forms could compose or reorder across them
// (compatibility and halfwidth jamo, halfwidth kana and voiced sound marks, spacing accents
// and Greek tonos forms, Hangul syllables) or whose case mapping is special.
TEST(EnglishTokenTable, PairsThatCouldInteractAfterNfkcMatchIcu) {
    std::vector<std::string> characters = {"e", "E", "i", "I", "s", "'", "A"};
    const std::vector<std::pair<UChar32, UChar32>> ranges = {
        {0x3131, 0x318E}, {0xFFA0, 0xFFDC}, {0xFF65, 0xFF9F}, {0x3099, 0x309C}, {0x304B, 0x304C},
        {0x30AB, 0x30AC}, {0xAC00, 0xAC01}, {0xD7A3, 0xD7A3}, {0x1100, 0x1102}, {0x1161, 0x1163},
        {0x11A8, 0x11AA}, {0x00A8, 0x00A8}, {0x00AF, 0x00AF}, {0x00B4, 0x00B4}, {0x02D8, 0x02DD},
        {0x0384, 0x0385}, {0x1FBD, 0x1FC1}, {0x1FED, 0x1FEF}, {0x1FFD, 0x1FFE}, {0x00E9, 0x00E9},
        {0x0130, 0x0131}, {0x03A3, 0x03A3}, {0x0345, 0x0345}, {0x2126, 0x2126}, {0x212A, 0x212B}};
    for (const auto& [first, last] : ranges) {
        for (UChar32 c = first; c <= last; ++c) characters.push_back(utf8(c));
    }
    for (const std::string& first : characters) {
        for (const std::string& second : characters) {
            for (const Flags& flags : all_flag_sets()) ASSERT_TRUE(matches_icu(first + second, flags));
        }
    }
}

// Pieces of random tokens: ASCII, table characters of the scripts the corpus holds, and
// characters and bytes that send a token to ICU (marks, Hangul jamo, sigma, supplementary
// characters, compatibility forms ending in s, ill-formed sequences).
std::string random_piece(std::mt19937_64& random) {
    static const std::vector<std::string> pieces = {
        "a", "S", "s", "'", "I", "i", "1", "-", "_",
        utf8(0x00E9), utf8(0x00C9), utf8(0x00DF), utf8(0x00C6), utf8(0x00B5), utf8(0x00BD),
        utf8(0x0130), utf8(0x0131), utf8(0x017F), utf8(0x01C5), utf8(0x1E9E), utf8(0x0149),
        utf8(0x0410), utf8(0x0439), utf8(0x0419), utf8(0x0401), utf8(0x0451), utf8(0x04C0),
        utf8(0x0391), utf8(0x03A3), utf8(0x03C3), utf8(0x03C2), utf8(0x0390), utf8(0x1F88),
        utf8(0x4E00), utf8(0x6F22), utf8(0x3001), utf8(0x3002), utf8(0x30AB), utf8(0x309A),
        utf8(0xFF21), utf8(0xFF53), utf8(0xFF33), utf8(0xFF07), utf8(0x2019), utf8(0xFB01),
        utf8(0x2160), utf8(0x24B6), utf8(0x33A7), utf8(0x3300), utf8(0xFDFA), utf8(0x2126),
        utf8(0x0301), utf8(0x0308), utf8(0x0345), utf8(0x0327), utf8(0x3099),
        utf8(0x1100), utf8(0x1161), utf8(0x11A8), utf8(0xAC00),
        utf8(0x1D42C), utf8(0x1D5B2), utf8(0x1F600), utf8(0x10400),
        "\xC3", "\x80", "\xFF", "\xE4\xB8", "\xED\xA0\x80", "\xF0\x9F", "\xC0\xAF"};
    std::uniform_int_distribution<std::size_t> which(0, pieces.size() - 1);
    return pieces[which(random)];
}

TEST(EnglishTokenTable, RandomTokensMatchIcu) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> length(1, 10);
    for (int round = 0; round < 20000; ++round) {
        std::string token;
        for (int n = length(random); n > 0; --n) token += random_piece(random);
        for (const Flags& flags : all_flag_sets()) {
            ASSERT_TRUE(matches_icu(token, flags))
                << "seed " << seed << " round " << round << " (set KORVANTA_TEST_SEED to repeat)";
        }
    }
}

// Which tokens the table covers: the words of the scripts the analyzer mostly meets, and
// ASCII words with one such letter, take the table; those that need ICU's context do not.
TEST(EnglishTokenTable, CoversCommonWordsAndLeavesContextToIcu) {
    struct Case {
        std::string token;
        Flags flags;
        bool in_table;
    };
    const Flags all = {true, true, true};
    const std::vector<Case> cases = {
        // Cyrillic, Latin-1 and Latin Extended letters, alone or in ASCII words.
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", all, true},    // Москва
        {"Caf\xC3\xA9", all, true},
        {"Stra\xC3\x9F" "e", all, true},
        {"na\xC3\xAFve", all, true},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", all, true},                      // Łódź
        {"Mocквa", all, true},                                            // ASCII with Cyrillic
        // Greek without capital sigma; Han, kana and ideographic punctuation.
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", all, true},          // Αθήνα
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", all, true},              // 日本語
        {"\xE3\x81\x8B\xE3\x80\x82", all, true},                          // か。
        // Possessives with the typographic and the fullwidth apostrophe, and fullwidth letters.
        {"John\xE2\x80\x99s", all, true},
        {"\xEF\xBC\xAA\xEF\xBD\x8F\xEF\xBD\x88\xEF\xBD\x8E\xEF\xBC\x87\xEF\xBD\x93", all, true},
        // Capital sigma is lowercased by context: ICU, unless lowercasing is off.
        {"\xCE\x9F\xCE\xA3", all, false},
        {"\xCE\x9F\xCE\xA3", {true, true, false}, true},
        // A combining mark may compose with the letter before it under NFKC; lowercasing alone
        // treats it by itself.
        {"Cafe\xCC\x81", all, false},
        {"Cafe\xCC\x81", {false, true, true}, true},
        // A character whose NFKC form is several code points ending in s (not after an
        // apostrophe) after an apostrophe: the possessive step leaves it.
        {"\xE2\x80\x99\xE3\x8E\xA7", all, true},                           // ’㎧
        // Ill-formed UTF-8 and supplementary characters, also among or just before the last
        // two characters, where the possessive step looks first.
        {"Caf\xC3", all, false},
        {"a\xF0\x9F\x98\x80", all, false},
        {"John\xE2\x80\x99\x80s", all, false},
        {"John\x80\xE2\x80\x99s", all, false},
        {"John\xC3'S", all, false},
        {"John\xE2\x80\x99\xF0\x9D\x90\xAC", all, false},             // ’𝐬
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(normalize_english_token_by_table(c.token, c.flags.nfkc, c.flags.possessive,
                                                   c.flags.lowercase, out),
                  c.in_table)
            << describe(c.token, c.flags);
        if (c.in_table) {
            EXPECT_EQ(out, normalize_english_token_utf8_icu(c.token, c.flags.nfkc, c.flags.possessive,
                                                            c.flags.lowercase))
                << describe(c.token, c.flags);
        }
        matches_icu(c.token, c.flags);
    }
}

// The table is shared and filled as characters are met: threads that meet the same new
// blocks at once all get ICU's results.
TEST(EnglishTokenTable, ThreadsFillingTheTableAtOnceGetIcuResults) {
    std::vector<std::string> tokens;
    for (UChar32 c = 0x0100; c < 0x3000; c += 37) {
        if (U_IS_SURROGATE(c)) continue;
        std::string token = "Q";
        token += utf8(c) + utf8(c + 1);
        tokens.push_back(token + "'s");
    }
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (const std::string& token : tokens) {
                results[t].push_back(normalize_english_token_utf8(token, true, true, true));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string expected = normalize_english_token_utf8_icu(tokens[i], true, true, true);
        for (const std::vector<std::string>& result : results) ASSERT_EQ(result[i], expected) << tokens[i];
    }
}

}  // namespace
