// GapBufferText against icu::UnicodeString, the Replaceable that transliterators are
// normally given: the same edits leave the same text, and every transliterator, whatever
// its rules use of the text, gives the same result on either.
#include "text/gap_buffer_text.hpp"

#include <gtest/gtest.h>

#include "support/code_point_text.hpp"
#include "support/random_text.hpp"
#include "support/script_text.hpp"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using korvanta::detail::GapBufferText;
using korvanta::testing::seed_note;
using korvanta::testing::test_seed;

// What a Replaceable shows of its text: the length, every unit and code point (one past
// each end too) and the extraction of ranges between the ends and the middle.
std::string describe(const icu::Replaceable& text) {
    std::string out = std::to_string(text.length());
    for (int32_t i = -1; i <= text.length(); ++i) {
        out += ' ';
        out += std::to_string(text.charAt(i));
        out += '/';
        out += std::to_string(text.char32At(i));
    }
    const int32_t middle = text.length() / 2;
    const int32_t end = text.length();
    for (const int32_t i : {-1, 0, 1, middle - 1, middle + 1, end - 1, end, end + 1}) {
        icu::UnicodeString extracted("stale");
        if (i < middle) {
            text.extractBetween(i, middle, extracted);
        } else {
            text.extractBetween(middle, i, extracted);
        }
        out += " [";
        out += std::to_string(extracted.length());
        out += ']';
        extracted.toUTF8String(out);
    }
    return out;
}

// Short replacement texts, with surrogates paired and alone, so that a pair can straddle the
// gap or be split and rejoined by later edits.
icu::UnicodeString random_units(std::mt19937_64& random) {
    static const std::vector<char16_t> units = {u'a', u'b', 0x00E9, 0x0301, 0xAC00, 0x1100,
                                                0xD83D, 0xDE00, 0xD800, 0xDFFF};
    icu::UnicodeString out;
    for (auto n = random() % 6; n > 0; --n) out.append(units[random() % units.size()]);
    return out;
}

// Random edits at random places (forwards, backwards, past either end, empty and inverted
// ranges, copies onto the text itself), checked after each one.
TEST(GapBufferText, EditsLeaveWhatTheyLeaveInAUnicodeString) {
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    for (int round = 0; round < 200; ++round) {
        // Short texts, and long ones in which edits far apart move the gap further than it is wide.
        icu::UnicodeString initial;
        for (auto n = random() % (round % 2 == 0 ? 4 : 200); n > 0; --n) initial.append(random_units(random));
        icu::UnicodeString expected = initial;
        GapBufferText text(initial);
        ASSERT_EQ(describe(text), describe(expected)) << seed_note(seed);
        for (int edit = 0; edit < 60; ++edit) {
            const auto place = [&] { return static_cast<int32_t>(random() % (expected.length() + 3)) - 1; };
            const int32_t start = place();
            const int32_t limit = place();
            if (random() % 4 == 0) {
                const int32_t dest = static_cast<int32_t>(random() % (expected.length() + 1));
                const int32_t from = std::max(start, 0);
                const int32_t to = std::min(limit, expected.length());
                expected.copy(from, to, dest);
                text.copy(from, to, dest);
            } else {
                const icu::UnicodeString replacement = random_units(random);
                expected.handleReplaceBetween(start, limit, replacement);
                text.handleReplaceBetween(start, limit, replacement);
            }
            ASSERT_EQ(describe(text), describe(expected)) << seed_note(seed) << " round " << round << " edit " << edit;
        }
        ASSERT_EQ(text.contiguous(), expected) << seed_note(seed);
        ASSERT_FALSE(text.overflowed());
    }
}

// Transliterators of every kind: normalizers, filtered removal, rule sets with context, with
// segments and functions (which copy text to the end and back), and compounds of them.
TEST(GapBufferText, TransliteratorsGiveWhatTheyGiveOnAUnicodeString) {
    const std::vector<const char16_t*> ids = {
        u"NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC", u"Any-Latin", u"Latin-Cyrillic",
        u"Hangul-Latin; Latin-Hangul", u"Greek-Latin/UNGEGN", u"Any-Hex; Hex-Any", u"Title", u"Upper",
        u"Devanagari-Latin", u"Thai-Latin", u"Arabic-Latin"};
    const std::uint64_t seed = test_seed();
    std::mt19937_64 random(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(korvanta::testing::random_text(random, 60));
    for (const auto& script : korvanta::testing::script_runs()) {
        texts.push_back(korvanta::testing::script_run_text(script, 3000));
    }
    for (const char16_t* id : ids) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::Transliterator> transliterator(
            icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, status));
        ASSERT_TRUE(U_SUCCESS(status) && transliterator) << u_errorName(status);
        for (const std::string& utf8 : texts) {
            const icu::UnicodeString input = icu::UnicodeString::fromUTF8(utf8);
            icu::UnicodeString expected = input;
            transliterator->transliterate(expected);
            GapBufferText text(input);
            transliterator->transliterate(text);
            std::string id_utf8;
            icu::UnicodeString(id).toUTF8String(id_utf8);
            ASSERT_EQ(text.contiguous(), expected) << id_utf8 << " on " << utf8 << " " << seed_note(seed);
        }
    }
}

}  // namespace
