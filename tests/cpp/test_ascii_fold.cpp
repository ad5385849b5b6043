// ascii_fold_utf8 against ICU's folding transliterator made afresh for every call and run
// over the whole text at once: the per-thread transliterator and the folding of long texts
// in pieces must give exactly that result, for every code point and for long random texts
// whose pieces meet at every kind of character.
#include <korvanta/detail/utf8_text.hpp>

#include <gtest/gtest.h>

#include "support/code_point_text.hpp"
#include "support/random_text.hpp"
#include "support/script_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using korvanta::detail::ascii_fold_utf8;
using korvanta::detail::ascii_fold_utf8_in_place;

// The reference: one transliterator per call, one transliterate over the whole text.
std::string fold_with_fresh_transliterator(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> folding(icu::Transliterator::createInstance(
        icu::UnicodeString(u"NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC"), UTRANS_FORWARD,
        status));
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString working =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folding->transliterate(working);
    std::string out;
    working.toUTF8String(out);
    return out;
}

using korvanta::testing::test_seed;

std::string utf8(UChar32 code_point) { return korvanta::testing::utf8_of(static_cast<char32_t>(code_point)); }

// Every code point, alone between ASCII letters and after a base letter, so that marks,
// compositions and Latin-ASCII's rules all meet their neighbours. Blocks of 512 code points
// go into one text, which also puts each block through many piece cuts.
TEST(AsciiFold, EveryCodePointMatchesAFreshTransliterator) {
    for (UChar32 block = 0; block <= 0x10FFFF; block += 512) {
        std::string text;
        for (UChar32 c = block; c < block + 512 && c <= 0x10FFFF; ++c) {
            if (U_IS_SURROGATE(c)) continue;
            text += "a" + utf8(c) + " e" + utf8(c) + utf8(c) + "\n";
        }
        ASSERT_EQ(ascii_fold_utf8(text), fold_with_fresh_transliterator(text))
            << "block starting at U+" << std::hex << block;
    }
}

// What the cuts before ideographs rely on, for every one of them: ICU's normalizers see a
// boundary before it and leave it unchanged, it is no mark, and Latin-ASCII's filter
// (Latin, Common and Inherited scripts) does not take it.
TEST(AsciiFold, IdeographCutsRestOnTheirProperties) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (UChar32 c = 0x4E00; c <= 0x9FFF; ++c) {
        ASSERT_TRUE(nfkd->hasBoundaryBefore(c) && nfkd->isInert(c)) << std::hex << c;
        ASSERT_TRUE(nfc->hasBoundaryBefore(c)) << std::hex << c;
        ASSERT_EQ(u_getCombiningClass(c), 0) << std::hex << c;
        ASSERT_NE(u_charType(c), U_NON_SPACING_MARK) << std::hex << c;
        UErrorCode script_status = U_ZERO_ERROR;
        ASSERT_EQ(uscript_getScript(c, &script_status), USCRIPT_HAN) << std::hex << c;
    }
    for (UChar32 c = 0; c < 0x80; ++c) {
        ASSERT_TRUE(nfkd->isInert(c) && nfc->hasBoundaryBefore(c)) << c;
    }
}

// Pieces of characters that interact across a cut if any do: bases and their marks, marks
// alone, compatibility forms that decompose into several characters, Hangul jamo that
// compose, characters Latin-ASCII rewrites, ideographs, and bytes that are not UTF-8.
std::string random_piece(std::mt19937_64& random) {
    static const std::vector<std::string> pieces = {
        "e", "E", "o", "<", "=", " ", "\n", ".", "'", "1", "_", ":",
        utf8(0x0301), utf8(0x0308), utf8(0x0327), utf8(0x0338), utf8(0x0345), utf8(0x05B0),
        utf8(0x093C), utf8(0x3099), utf8(0x309A), utf8(0x20DD), utf8(0x1D167),
        utf8(0x00E9), utf8(0x00C6), utf8(0x00DF), utf8(0x0152), utf8(0x0131), utf8(0x1E9E),
        utf8(0xFB01), utf8(0x2460), utf8(0x3300), utf8(0xFF21), utf8(0x2A76), utf8(0x00BD),
        utf8(0x1100), utf8(0x1161), utf8(0x11A8), utf8(0xAC00), utf8(0x304B), utf8(0x30AB),
        utf8(0x4E00), utf8(0x6F22), utf8(0x9FFF), utf8(0xF900), utf8(0x2F00), utf8(0x3007),
        utf8(0x0439), utf8(0x0438), utf8(0x03B1), utf8(0x03AC), utf8(0x05D0), utf8(0x0E01), utf8(0x0622), utf8(0x1F600), utf8(0x200D), utf8(0x00AD),
        utf8(0x01C5), utf8(0x00BD), utf8(0x2122), utf8(0x2026), utf8(0x201C), utf8(0x00A0),
        utf8(0x2002), utf8(0x0130), utf8(0x1EA0), utf8(0x0041) + utf8(0x030A), utf8(0x212B),
        "\xC3", "\xE4\xB8", "\x80", "\xFF", "\xED\xA0\x80", "\xF0\x9F"};
    std::uniform_int_distribution<std::size_t> which(0, pieces.size() - 1);
    return pieces[which(random)];
}

TEST(AsciiFold, LongRandomTextsMatchOneCallOverTheWholeText) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> length(0, 6000);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 300; ++round) {
        // Some texts are mostly ASCII with a few marks, others have almost no ASCII.
        const int ascii_percent = percent(random);
        std::string text;
        for (int n = length(random); n > 0; --n) {
            if (percent(random) < ascii_percent) {
                text += static_cast<char>("abcdefghij ,.'\n<"[percent(random) % 16]);
            } else {
                text += random_piece(random);
            }
        }
        const std::string expected = fold_with_fresh_transliterator(text);
        ASSERT_EQ(ascii_fold_utf8(text), expected)
            << "seed " << seed << " round " << round << " (set KORVANTA_TEST_SEED to repeat)";
        std::string in_place = text;
        ascii_fold_utf8_in_place(in_place);
        ASSERT_EQ(in_place, expected)
            << "in place, seed " << seed << " round " << round << " (set KORVANTA_TEST_SEED to repeat)";
    }
}

// The in-place form folds short text (a token) from the table when it can: for every
// character of the Basic Multilingual Plane among the neighbours that change its folding,
// for short random tokens, and for text on either side of the piece size, it gives what
// ascii_fold_utf8 gives.
TEST(AsciiFold, InPlaceMatchesAsciiFoldUtf8) {
    const auto check = [](const std::string& text) {
        std::string in_place = text;
        ascii_fold_utf8_in_place(in_place);
        EXPECT_EQ(in_place, ascii_fold_utf8(text)) << text;
        return in_place == ascii_fold_utf8(text);
    };
    for (UChar32 c = 0x80; c <= 0xFFFF; ++c) {
        if (U_IS_SURROGATE(c)) continue;
        const std::string alone = utf8(c);
        for (const std::string& text : {alone, "e" + alone, alone + utf8(0x0301), "Ab" + alone + "c"}) {
            ASSERT_TRUE(check(text)) << std::hex << c;
        }
    }
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += random_piece(random);
        ASSERT_TRUE(check(text)) << "seed " << seed << " round " << round << " (set KORVANTA_TEST_SEED to repeat)";
    }
    for (const std::size_t size : {1022, 1023, 1024, 1025, 1026}) {
        for (const std::string& tail : {utf8(0x00E9), utf8(0x0301), utf8(0x6F22) + utf8(0x0308)}) {
            std::string text = utf8(0x00E9);
            while (text.size() + tail.size() < size) text += 'x';
            ASSERT_TRUE(check(text + tail)) << size;
        }
    }
}

// Piece sizes are counted in bytes, so a cut can fall right before a mark's base letter, a
// decomposable character or an ideograph; slide such pairs across every place near a
// multiple of the piece size.
TEST(AsciiFold, PairsAcrossEveryPieceEdge) {
    const std::vector<std::string> pairs = {
        "e" + utf8(0x0301), "<" + utf8(0x0338), utf8(0x1100) + utf8(0x1161),
        utf8(0x4E00) + utf8(0x0301), utf8(0x304B) + utf8(0x3099), "a" + utf8(0x00E9) + "b",
        utf8(0x6F22) + utf8(0x6F22) + utf8(0x0308), "\xE4\xB8" + utf8(0x4E00)};
    for (const std::string& filler : {std::string("x"), utf8(0x00E9), utf8(0x6F22)}) {
        for (std::size_t prefix_units = 1000; prefix_units < 1040; ++prefix_units) {
            std::string text;
            while (text.size() < prefix_units) text += filler;
            for (const std::string& pair : pairs) {
                const std::string sample = text + pair + text + pair;
                ASSERT_EQ(ascii_fold_utf8(sample), fold_with_fresh_transliterator(sample))
                    << "filler " << filler << " prefix " << prefix_units << " pair " << pair;
            }
        }
    }
}

// Long runs of one script with no ASCII and no ideograph to cut them are each folded as one
// piece, in which the transliterator rewrites characters all along. Tens of kilobytes keep
// the reference, which rewrites a UnicodeString, quick.
TEST(AsciiFold, LongRunsOfOneScriptMatchOneCall) {
    for (const korvanta::testing::ScriptRun& script : korvanta::testing::script_runs()) {
        const std::string text = korvanta::testing::script_run_text(script, 40000);
        ASSERT_EQ(ascii_fold_utf8(text), fold_with_fresh_transliterator(text)) << script.name;
    }
}

// Runs of those scripts, of random lengths on either side of the piece size, meet each other
// and what sits at a piece's edge: nothing, an ASCII byte or an ideograph (where pieces are
// cut), or any of the pieces above (marks, jamo, compositions, ill-formed bytes).
TEST(AsciiFold, RandomMixesOfScriptRunsMatchOneCall) {
    const auto& scripts = korvanta::testing::script_runs();
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    for (int round = 0; round < 150; ++round) {
        std::string text;
        for (auto runs = random() % 8; runs > 0; --runs) {
            const auto& script = scripts[random() % scripts.size()];
            const std::size_t run_bytes = random() % 2500;
            const std::size_t start = text.size();
            while (text.size() - start < run_bytes) script.append_syllable(text, random);
            switch (random() % 4) {
                case 0: break;
                case 1: text += static_cast<char>("ae .<'\n1"[random() % 7]); break;
                case 2: text += utf8(0x4E00 + static_cast<UChar32>(random() % 0x5200)); break;
                default: text += random_piece(random); break;
            }
        }
        ASSERT_EQ(ascii_fold_utf8(text), fold_with_fresh_transliterator(text))
            << "seed " << seed << " round " << round << " (set KORVANTA_TEST_SEED to repeat)";
    }
}

// Each thread makes its own transliterator; all give the reference result.
TEST(AsciiFold, ThreadsFoldAlike) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Caf\xC3\xA9 Stra\xC3\x9F" "e \xEF\xAC\x81nal " + utf8(0x4E00 + i);
    const std::string expected = fold_with_fresh_transliterator(text);
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) results[t] = ascii_fold_utf8(text);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
