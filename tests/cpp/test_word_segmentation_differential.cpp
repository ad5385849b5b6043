// The ASCII word segmentation path against ICU alone: boundaries, rule statuses and the
// tokenizer's final tokens must be identical on every input. Exhaustive over short ASCII
// strings and over short strings of one representative per character class, then seeded
// random strings (ASCII biased towards the characters the word rules care about, and ASCII
// with non-ASCII pieces spliced in), then the text files of this repository and of the
// Python standard library.
#include "analysis/ascii_word_segmenter.hpp"
#include <korvanta/detail/icu_utf16.hpp>
#include "analysis/standard_tokenization.hpp"
#include "analysis/word_rules_guard.hpp"
#include "analysis/word_segmenter.hpp"

#include <gtest/gtest.h>

#include "support/code_point_text.hpp"
#include "support/random_text.hpp"
#include "support/text_files.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace korvanta::detail {
namespace {

const WordSegmentationOptions kIcuOnly{false, 0};
const WordSegmentationOptions kDefaultPath{};
// Takes every ASCII stretch, however short, so that every safe cut is exercised.
const WordSegmentationOptions kEveryStretch{true, 1};

struct Boundary {
    std::uint64_t start_offset;
    std::uint64_t end_offset;
    std::int32_t rule_status;
    bool colon_follows;
    bool operator==(const Boundary&) const = default;
};

class BoundaryRecorder final : public WordSegmentVisitor {
public:
    explicit BoundaryRecorder(std::string_view text) : units_(decode_utf8_for_icu(text)) {}

    std::vector<Boundary> boundaries;
    // Segments of the ASCII segmenter carry the UTF-8 form of their span of the text.
    bool ascii_text_matches_span = true;

    void visit(const WordSegment& segment) override {
        boundaries.push_back(
            {segment.start_offset, segment.end_offset, segment.rule_status, segment.colon_follows});
        if (segment.utf16_piece == nullptr &&
            icu::UnicodeString::fromUTF8(icu::StringPiece(
                segment.ascii_text.data(), static_cast<std::int32_t>(segment.ascii_text.size()))) !=
                units_.tempSubString(static_cast<std::int32_t>(segment.start_offset),
                                     static_cast<std::int32_t>(segment.end_offset - segment.start_offset))) {
            ascii_text_matches_span = false;
        }
    }

private:
    icu::UnicodeString units_;
};

std::vector<Boundary> segmentation(std::string_view text, const WordSegmentationOptions& options) {
    BoundaryRecorder recorder(text);
    segment_words(text, options, recorder);
    EXPECT_TRUE(recorder.ascii_text_matches_span) << "ASCII segmenter text differs from its span";
    return recorder.boundaries;
}

// The segments with a word status (100 and up), as segment_words reports with words_only.
std::vector<Boundary> words_of(const std::vector<Boundary>& boundaries) {
    std::vector<Boundary> words;
    for (const Boundary& b : boundaries) {
        if (b.rule_status >= 100) words.push_back(b);
    }
    return words;
}

std::string render(const std::vector<Boundary>& boundaries) {
    std::string out;
    for (const Boundary& b : boundaries) {
        out += std::to_string(b.end_offset) + "/" + std::to_string(b.rule_status) +
               (b.colon_follows ? ": " : " ");
    }
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU segments text of its dictionary scripts differently the very first time a process
// uses its dictionaries (the first "\u30FC\u30FC\u3042" after two line separators is one
// word, later ones two), so every comparison starts after one use of each dictionary.
void warm_up_icu_dictionaries() {
    static const bool warm = [] {
        BoundaryRecorder ignored("");
        segment_words("\xE3\x81\x82\xE6\x97\xA5\xE3\x82\xA2 \xE0\xB8\x81\xE0\xB8\xB2 \xE0\xBA\x81\xE0\xBA\xB2 "
                      "\xE1\x9E\x80\xE1\x9E\xB6 \xE1\x80\x80\xE1\x80\xAC",
                      kIcuOnly, ignored);
        return true;
    }();
    (void)warm;
}

// Compares the fast paths with ICU alone and reports the first few differences in full.
class Differ {
public:
    explicit Differ(std::string name) : name_(std::move(name)) { warm_up_icu_dictionaries(); }
    ~Differ() {
        EXPECT_EQ(mismatches_, 0u) << name_ << ": " << mismatches_ << " of " << compared_
                                   << " texts differ";
        std::printf("%s: %llu texts compared, %llu differ\n", name_.c_str(),
                    static_cast<unsigned long long>(compared_),
                    static_cast<unsigned long long>(mismatches_));
    }

    void check(std::string_view text, bool with_tokens) {
        ++compared_;
        const std::vector<Boundary> expected = segmentation(text, kIcuOnly);
        const bool ascii = is_ascii(text);
        for (const WordSegmentationOptions* options : {&kDefaultPath, &kEveryStretch}) {
            if (ascii && options == &kEveryStretch) break;  // one path for pure ASCII
            const std::vector<Boundary> actual = segmentation(text, *options);
            if (actual != expected) {
                report(text, "segments", render(expected), render(actual), *options);
                return;
            }
            // Word segments alone take their own path through the ASCII segmenter.
            WordSegmentationOptions words_only = *options;
            words_only.words_only = true;
            const std::vector<Boundary> actual_words = segmentation(text, words_only);
            const std::vector<Boundary> expected_words = words_of(expected);
            if (actual_words != expected_words) {
                report(text, "word segments", render(expected_words), render(actual_words), *options);
                return;
            }
            if (!with_tokens) continue;
            for (std::uint64_t maximum : {std::uint64_t{255}, std::uint64_t{3}}) {
                const std::string icu_tokens = to_string(standard_tokenize(text, maximum, kIcuOnly));
                const std::string fast_tokens = to_string(standard_tokenize(text, maximum, *options));
                if (icu_tokens != fast_tokens) {
                    report(text, "tokens (max " + std::to_string(maximum) + ")", icu_tokens,
                           fast_tokens, *options);
                    return;
                }
            }
        }
    }

private:
    void report(std::string_view text, const std::string& what, const std::string& expected,
                const std::string& actual, const WordSegmentationOptions& options) {
        if (++mismatches_ <= 5) {
            ADD_FAILURE() << name_ << ": " << what << " differ for \"" << escaped(text)
                          << "\" (min stretch " << options.min_ascii_stretch << ")\n  ICU:  "
                          << expected << "\n  fast: " << actual;
        }
    }

    std::string name_;
    std::uint64_t compared_ = 0;
    std::uint64_t mismatches_ = 0;
};

// Every string over `alphabet` of 1 to max_length pieces.
template <typename Visit>
void for_each_string(const std::vector<std::string>& alphabet, int max_length, Visit visit) {
    std::vector<std::size_t> digits;
    std::string text;
    for (int length = 1; length <= max_length; ++length) {
        digits.assign(static_cast<std::size_t>(length), 0);
        while (true) {
            text.clear();
            for (std::size_t d : digits) text += alphabet[d];
            visit(text);
            std::size_t place = 0;
            while (place < digits.size() && ++digits[place] == alphabet.size()) digits[place++] = 0;
            if (place == digits.size()) break;
        }
    }
}

// A fresh seed each run, unless KORVANTA_TEST_SEED names one; failures print it.
// The generators here are 32-bit, so the seed is too.
std::uint32_t test_seed() { return static_cast<std::uint32_t>(korvanta::testing::test_seed()); }

// One representative of each class the ASCII segmenter tells apart, and of the characters
// the tokenizer treats specially (colon, "@", tab).
const std::vector<std::string> kAsciiRepresentatives = {
    "\r", "\n", "\v", " ", "a", "0", "'", "\"", ".", ",", "_", "!"};
const std::vector<std::string> kMoreAsciiRepresentatives = {
    "\r", "\n", "\f", " ", "Z", "7", "'", "\"", ".", ";", "_", ":", "@", "\t", "-", "x"};

// Non-ASCII pieces whose word break classes meet the ASCII ones in the rules: letters,
// marks and format characters that extend a word, spaces, quotes and middle characters,
// digits, the dictionary scripts, emoji sequences, line ends and ill-formed UTF-8.
const std::vector<std::string> kNonAsciiPieces = {
    "\xC3\xA9",          // é
    "\xCC\x81",          // combining acute accent (Extend)
    "\xE2\x80\x8D",      // zero width joiner
    "\xC2\xAD",          // soft hyphen (Format)
    "\xEF\xBB\xBF",      // byte order mark (Format)
    "\xE2\x81\xA0",      // word joiner (Format)
    "\xE3\x80\x80",      // ideographic space (WSegSpace)
    "\xC2\xA0",          // no-break space
    "\xE2\x80\x99",      // right single quotation mark (MidNumLet)
    "\xE2\x80\x9C",      // left double quotation mark
    "\xEF\xBC\x9A",      // fullwidth colon
    "\xEF\xBC\x91",      // fullwidth digit one
    "\xD9\xA3",          // Arabic-Indic digit three (Numeric)
    "\xC2\xB7",          // middle dot (MidLetter)
    "\xEF\xBC\x8E",      // fullwidth full stop (MidNumLet)
    "\xD7\x90",          // Hebrew alef
    "\xD7\xB4",          // Hebrew gershayim (MidLetter)
    "\xE3\x82\xA2",      // katakana a
    "\xE3\x83\xBC",      // katakana-hiragana prolonged sound mark
    "\xE3\x81\x82",      // hiragana a
    "\xE6\x97\xA5",      // Han
    "\xE0\xB8\x81",      // Thai ko kai
    "\xEA\xB0\x80",      // Hangul syllable
    "\xF0\x9F\x98\x80",  // emoji
    "\xF0\x9F\x8F\xBD",  // emoji skin tone modifier (Extend)
    "\xF0\x9F\x87\xBA",  // regional indicator
    "\xF0\x9D\x90\x80",  // mathematical bold capital A (letter outside the BMP)
    "\xC2\x85",          // next line (Newline)
    "\xE2\x80\xA8",      // line separator
    "\xFF",              // ill-formed byte
    "\xC3",              // truncated sequence
    "\xED\xA0\x80",      // encoded surrogate, ill-formed
};

// `length` ASCII bytes weighted towards the characters that decide word boundaries.
std::string random_ascii(std::mt19937& random, std::size_t length) {
    static const std::string weighted =
        "aaaaaaZZZeb@@0000099::::''''....,,,,;;;;____    \t\t\r\r\n\n\"\"!-/#\v\f\x7F";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += random() % 16 == 0 ? static_cast<char>(random() % 128)
                                   : weighted[random() % weighted.size()];
    }
    return text;
}

std::string random_ascii(std::mt19937& random) { return random_ascii(random, random() % 24); }

std::string random_mixed(std::mt19937& random) {
    const std::size_t pieces = random() % 10;
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (random() % 3 == 0) {
            text += kNonAsciiPieces[random() % kNonAsciiPieces.size()];
        } else {
            text += random_ascii(random).substr(0, 1 + random() % 12);
        }
    }
    return text;
}

TEST(WordSegmentationDifferential, EveryAsciiStringOfUpToThreeBytes) {
    std::vector<std::string> bytes;
    for (int c = 0; c < 128; ++c) bytes.emplace_back(1, static_cast<char>(c));
    Differ differ("ASCII strings of 1-3 bytes");
    for_each_string(bytes, 3, [&](const std::string& text) { differ.check(text, true); });
}

TEST(WordSegmentationDifferential, EveryStringOfClassRepresentatives) {
    {
        Differ differ("strings of up to 6 class representatives");
        for_each_string(kAsciiRepresentatives, 6,
                        [&](const std::string& text) { differ.check(text, false); });
    }
    Differ differ("strings of up to 5 of a wider set of representatives");
    for_each_string(kMoreAsciiRepresentatives, 5,
                    [&](const std::string& text) { differ.check(text, true); });
}

TEST(WordSegmentationDifferential, EveryShortMixOfAsciiAndNonAsciiRepresentatives) {
    std::vector<std::string> alphabet = {"a", "0", " ", ".", "'", ",", "_", ":", "\"", "\r", "\n", "!"};
    alphabet.insert(alphabet.end(), kNonAsciiPieces.begin(), kNonAsciiPieces.end());
    {
        Differ differ("mixed strings of up to 3 representatives");
        for_each_string(alphabet, 3, [&](const std::string& text) { differ.check(text, true); });
    }
    // Four pieces over fewer representatives: ASCII ones with non-ASCII context on both sides.
    const std::vector<std::string> fewer = {
        "a", "0", " ", ".", "'", ",", "_", ":",
        "\xC3\xA9", "\xCC\x81", "\xE2\x80\x8D", "\xC2\xAD", "\xE3\x80\x80", "\xE2\x80\x99",
        "\xD7\x90", "\xE3\x82\xA2", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\xEF\xBC\x91"};
    Differ four("mixed strings of 4 representatives");
    for_each_string(fewer, 4, [&](const std::string& text) { four.check(text, false); });
}

// The ASCII segmenter measures runs with a mask per 64-byte block: runs that start, end or
// join across a block's edge, and texts that end at, just before or just after one.
TEST(WordSegmentationDifferential, RunsAcrossBlockEdges) {
    const std::vector<std::string> fillers = {"a", " ", "7", "_", ".", "a ", "ab.", "1,"};
    const std::vector<std::string> tails = {"",     "b",    " c",   ".d",  "'e f", "9,9",
                                            "_",    "__a",  "  ",   "\r\n", ". ",  "x.y.z"};
    Differ differ("texts with runs across 64-byte block edges");
    for (const std::string& filler : fillers) {
        for (const std::string& tail : tails) {
            std::string text;
            while (text.size() < 200) {
                text += filler;
                differ.check(text + tail, true);
            }
        }
    }
}

// The word runs of each 64-byte block are found from its mask of word bytes, and only the
// byte at a run's end is looked at for a middle character: every short pattern of words
// and middle characters at every offset around the first two block edges, on backgrounds
// of spaces, words and middle characters, and with the text ending right after it.
TEST(WordSegmentationDifferential, WordsAndMiddleCharactersAtEveryOffsetAroundBlockEdges) {
    const std::vector<std::string> patterns = {"a.b", "1,2", "a'b", "7;8", "a..b", "a.1", "1.a.b",
                                               "_a",  "a_",  "__",  "_",   "x:y",  "a.",  ".a",
                                               "@b",  "0.5'x", "ab\r\n"};
    const std::vector<char> backgrounds = {' ', 'a', '.', '9', '_', ':'};
    Differ differ("patterns at every offset around 64-byte block edges");
    for (const std::string& pattern : patterns) {
        for (const char background : backgrounds) {
            for (std::size_t offset = 56; offset <= 136; ++offset) {
                if (offset > 72 && offset < 120) continue;
                std::string text(offset, background);
                text += pattern;
                differ.check(text, true);
                text.append(150 - text.size() + offset % 7, background);
                differ.check(text, true);
            }
        }
    }
}

TEST(WordSegmentationDifferential, SeededRandomAsciiStrings) {
    const std::uint32_t seed = test_seed();
    SCOPED_TRACE("KORVANTA_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Differ differ("random ASCII strings");
    const int step = static_cast<int>(korvanta::testing::sample_step());
    for (int i = 0; i < 1500000 / step; ++i) differ.check(random_ascii(random), i % 4 == 0);
    // Longer texts, built from the same pieces, for long words and many segments.
    for (int i = 0; i < 20000 / step; ++i) {
        std::string text;
        const int parts = 1 + static_cast<int>(random() % 30);
        for (int p = 0; p < parts; ++p) text += random_ascii(random);
        differ.check(text, true);
    }
}

TEST(WordSegmentationDifferential, SeededRandomMixedStrings) {
    const std::uint32_t seed = test_seed();
    SCOPED_TRACE("KORVANTA_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Differ differ("random mixed strings");
    const int step = static_cast<int>(korvanta::testing::sample_step());
    for (int i = 0; i < 400000 / step; ++i) differ.check(random_mixed(random), i % 2 == 0);
    // ASCII stretches around the default minimum length, where whole ASCII stretches start
    // to bypass ICU.
    Differ long_stretches("random mixed strings with long ASCII stretches");
    for (int i = 0; i < 20000 / step; ++i) {
        std::string text;
        const int pieces = 1 + static_cast<int>(random() % 8);
        for (int p = 0; p < pieces; ++p) {
            text += kNonAsciiPieces[random() % kNonAsciiPieces.size()];
            text += random_ascii(random, random() % 80);
        }
        long_stretches.check(text, true);
    }
}

using korvanta::testing::utf8_of;

// The covered characters beyond ASCII are taken from ICU's properties: the ones that make
// European text fast must be among them, with the class of their ASCII counterparts, and
// characters the rules treat apart from every ASCII class must not.
TEST(CoveredWordClasses, CoverLatinCyrillicAndPunctuationButNotCharactersOfTheirOwn) {
    ASSERT_TRUE(ascii_word_segmentation_available());
    const CoveredWordClasses& covered = covered_word_classes();
    using Class = AsciiWordClass;
    const std::pair<char32_t, Class> expected[] = {
        {0x00E9, Class::LETTER},       {0x00DF, Class::LETTER},   {0x00F1, Class::LETTER},
        {0x0142, Class::LETTER},       {0x0434, Class::LETTER},   {0x0401, Class::LETTER},
        {0x03B1, Class::LETTER},       {0x1E9E, Class::LETTER},   {0x00AA, Class::LETTER},
        {0x2019, Class::MID_NUM_LET},  {0x2018, Class::MID_NUM_LET}, {0x2024, Class::MID_NUM_LET},
        {0x037E, Class::MID_NUM},      {0x2044, Class::MID_NUM},  {0x203F, Class::UNDERSCORE},
        {0x2028, Class::NEWLINE},      {0x0085, Class::NEWLINE},  {0x201C, Class::OTHER},
        {0x00AB, Class::OTHER},        {0x2014, Class::OTHER},    {0x2026, Class::OTHER},
        {0x20AC, Class::OTHER},        {0x00BF, Class::OTHER},    {0x00D7, Class::OTHER},
        {0x0561, Class::LETTER},       {0x0628, Class::LETTER},   {0x0663, Class::DIGIT},
        {0x060C, Class::MID_NUM},      {0x2500, Class::OTHER},    {0x2502, Class::OTHER},
        {0x3001, Class::OTHER},        {0x3002, Class::OTHER},    {0x300A, Class::OTHER},
        {0xFF0C, Class::MID_NUM},      {0xFF0E, Class::MID_NUM_LET}, {0xFF1B, Class::MID_NUM},
        {0xFF21, Class::LETTER},       {0xFF41, Class::LETTER},   {0xFF11, Class::DIGIT},
        {0xFF3F, Class::UNDERSCORE},   {0xFF01, Class::OTHER},    {0x2E3A, Class::OTHER},
    };
    for (const auto& [code_point, word_class] : expected) {
        EXPECT_EQ(covered.of(code_point), static_cast<std::uint8_t>(word_class))
            << std::hex << "U+" << static_cast<std::uint32_t>(code_point);
    }
    const char32_t left_to_icu[] = {
        0x00A0,  // no-break space (Other, but a space)
        0x00AD,  // soft hyphen (Format)
        0x0301,  // combining acute accent (Extend)
        0x00B7,  // middle dot (MidLetter)
        0x00A9,  // copyright sign (Extended_Pictographic)
        0x203C,  // double exclamation mark (Extended_Pictographic)
        0x2002,  // en space (WSegSpace)
        0x200B,  // zero width space
        0x200D,  // zero width joiner
        0x2060,  // word joiner (Format)
        0x05D0,  // Hebrew alef
        0x05F4,  // Hebrew gershayim (MidLetter)
        0x064B,  // Arabic fathatan (Extend)
        0x0600,  // Arabic number sign (Format)
        0x0E01,  // Thai (complex context)
        0x2600,  // black sun with rays (Extended_Pictographic)
        0x2E80,  // CJK radical (Han, outside the covered blocks)
        0x3000,  // ideographic space (WSegSpace)
        0x3005,  // ideographic iteration mark (Han)
        0x3007,  // ideographic number zero (Ideographic)
        0x302A,  // ideographic level tone mark (Extend)
        0x3031,  // vertical kana repeat mark (Katakana)
        0x3041,  // hiragana (outside the covered blocks)
        0xFF1A,  // fullwidth colon (MidLetter, which the rules take out of their set)
        0xFF66,  // halfwidth katakana (Katakana)
        0xFF9E,  // halfwidth voiced sound mark (Extend)
        0xAC00,  // Hangul syllable
        0x1F600, // emoji
    };
    for (char32_t code_point : left_to_icu) {
        EXPECT_EQ(covered.of(code_point), CoveredWordClasses::kNotCovered)
            << std::hex << "U+" << static_cast<std::uint32_t>(code_point);
    }
}

// One character between every pair of contexts (a context may be empty), and twice around
// short words and numbers.
void check_in_contexts(Differ& differ, const std::string& character, const std::vector<std::string>& contexts) {
    for (const std::string& left : contexts) {
        for (const std::string& right : contexts) {
            differ.check(left + character + right, left.empty() || right.empty());
        }
    }
    for (const char* middle : {"", "a", "1", "a.", "1,", "__"}) {
        differ.check(character + middle + character, true);
    }
}

// Every covered character of the covered blocks alone, doubled, inside and around
// words and numbers, and between each pair of contexts: one of every ASCII class, the
// colon, covered letters and middle characters, and characters left to ICU.
TEST(WordSegmentationDifferential, EveryCharacterOfTheCoveredBlocksInContext) {
    const std::vector<std::string> contexts = {
        "", "a", "7", ".", ":", "'", " ", ",", "_", "\"", "\r", "\n", "\v", "!",
        "\xC3\xA9", "\xE2\x80\x99", "\xCC\x81", "\xE6\x97\xA5", "\xE2\x80\x8D"};
    const std::pair<char32_t, char32_t> blocks[] = {{0x80, 0x800}, {0x1E00, 0x20D0}};
    Differ differ("characters of the covered blocks in context");
    std::uint64_t covered_count = 0;
    for (const auto& [first, end] : blocks) {
        for (char32_t code_point = first; code_point < end; ++code_point) {
            if (covered_word_classes().of(code_point) == CoveredWordClasses::kNotCovered) continue;
            ++covered_count;
            check_in_contexts(differ, utf8_of(code_point), contexts);
        }
    }
    std::printf("covered characters beyond ASCII: %llu\n",
                static_cast<unsigned long long>(covered_count));
}

// The covered characters of the rest of the Basic Multilingual Plane (symbols, arrows, box
// drawing, CJK and fullwidth punctuation, fullwidth letters and digits), each between every
// pair of fewer contexts: one of each ASCII class the rules tell apart, a covered letter,
// and characters left to ICU that extend a word, join emoji or go to the dictionary.
TEST(WordSegmentationDifferential, EveryCoveredCharacterOfTheRestOfThePlaneInContext) {
    const std::vector<std::string> contexts = {
        "", "a", "7", ".", "'", " ", ",", "_", "\"", "\r", "!", "\xC3\xA9", "\xCC\x81",
        "\xE6\x97\xA5", "\xE2\x80\x8D", "\xE3\x82\xA2"};
    Differ differ("covered characters of the rest of the plane in context");
    std::uint64_t covered_count = 0;
    for (char32_t code_point = 0x20D0; code_point < 0x10000; ++code_point) {
        if (covered_word_classes().of(code_point) == CoveredWordClasses::kNotCovered) continue;
        ++covered_count;
        check_in_contexts(differ, utf8_of(code_point), contexts);
    }
    EXPECT_GT(covered_count, 0u);
    std::printf("covered characters from U+20D0 up: %llu\n", static_cast<unsigned long long>(covered_count));
}

// Representatives of each covered class beyond ASCII next to the ASCII ones and to
// characters left to ICU.
const std::vector<std::string> kCoveredRepresentatives = {
    "\xC3\xA9",      // é (letter)
    "\xD0\xB4",      // Cyrillic de (letter)
    "\xE2\x80\x99",  // right single quotation mark (as ".")
    "\xCD\xBE",      // Greek question mark (as ",")
    "\xE2\x80\xBF",  // undertie (as "_")
    "\xE2\x80\x9C",  // left double quotation mark (other)
    "\xE2\x82\xAC",  // euro sign (other)
    "\xE2\x80\xA8",  // line separator (newline)
    "\xE2\x94\x80",  // box drawings light horizontal (other)
    "\xEF\xBC\x8C",  // fullwidth comma (as ",")
    "\xEF\xBC\xA1",  // fullwidth A (letter)
    "\xD9\xA3",      // Arabic-Indic digit three (digit)
};

TEST(WordSegmentationDifferential, EveryShortStringOfCoveredAsciiAndIcuRepresentatives) {
    std::vector<std::string> alphabet = {"a", "0", " ", ".", "'", ",", "_", ":", "\"", "\r", "!",
                                         "\xCC\x81", "\xC2\xA0", "\xC2\xB7", "\xD7\x90",
                                         "\xE6\x97\xA5", "\xE2\x80\x8D", "\xFF"};
    alphabet.insert(alphabet.end(), kCoveredRepresentatives.begin(), kCoveredRepresentatives.end());
    {
        Differ differ("strings of up to 3 covered, ASCII and other representatives");
        for_each_string(alphabet, 3, [&](const std::string& text) { differ.check(text, true); });
    }
    const std::vector<std::string> fewer = {"a", "0", ".", "'", ",", "_", " ", "\xCC\x81", "\xE6\x97\xA5",
                                            "\xC3\xA9", "\xE2\x80\x99", "\xCD\xBE", "\xE2\x80\xBF",
                                            "\xE2\x80\x9C"};
    Differ four("strings of 4 covered, ASCII and other representatives");
    for_each_string(fewer, 4, [&](const std::string& text) { four.check(text, false); });
}

// Text mostly of covered characters beyond ASCII, as in German, Spanish or Russian, with
// ASCII and characters left to ICU between them.
std::string random_covered(std::mt19937& random, std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        const unsigned pick = random() % 10;
        if (pick < 5) {
            text += kCoveredRepresentatives[random() % kCoveredRepresentatives.size()];
        } else if (pick < 9) {
            text += random_ascii(random).substr(0, 1 + random() % 6);
        } else {
            text += kNonAsciiPieces[random() % kNonAsciiPieces.size()];
        }
    }
    return text;
}

TEST(WordSegmentationDifferential, SeededRandomCoveredStrings) {
    const std::uint32_t seed = test_seed();
    SCOPED_TRACE("KORVANTA_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Differ differ("random strings of covered characters");
    const int step = static_cast<int>(korvanta::testing::sample_step());
    for (int i = 0; i < 200000 / step; ++i) differ.check(random_covered(random, random() % 12), i % 2 == 0);
    Differ long_texts("random long texts of covered characters");
    for (int i = 0; i < 5000 / step; ++i) long_texts.check(random_covered(random, 20 + random() % 100), true);
}

// The fortune files in German, Spanish, Italian, Russian and Chinese (the non-ASCII
// benchmark corpus), cut into documents of 1 to 4 KB at line ends.
TEST(WordSegmentationDifferential, NonAsciiFortuneDocuments) {
    std::vector<std::filesystem::path> files;
    for (const char* language : {"de", "es", "it", "ru", "zh"}) {
        const std::filesystem::path dir = std::filesystem::path("/usr/share/games/fortunes") / language;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().extension() != ".dat") files.push_back(entry.path());
        }
    }
    if (files.empty()) GTEST_SKIP() << "no non-ASCII fortune files installed";
    std::sort(files.begin(), files.end());
    Differ differ("non-ASCII fortune documents");
    const std::size_t step = korvanta::testing::sample_step();
    std::uint64_t bytes = 0;
    std::size_t document = 0;
    for (const std::filesystem::path& path : files) {
        const std::string text = korvanta::testing::read_file(path);
        SCOPED_TRACE(path.string());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = std::min(text.size(), start + 1024);
            while (end < text.size() && end - start < 4096 && text[end - 1] != '\n') ++end;
            if (document++ % step == 0) {
                differ.check(std::string_view(text).substr(start, end - start), true);
                bytes += end - start;
            }
            start = end;
        }
    }
    std::printf("non-ASCII fortunes: %zu files, %llu bytes\n", files.size(),
                static_cast<unsigned long long>(bytes));
}

// Text with non-ASCII characters is decoded and segmented a window of 32 KiB at a time, each
// window ending at a safe cut between covered characters or growing until it holds one.
// Texts longer than a window: real text, random covered text, a character cut by the
// window's first end, one word longer than a window, and ideographs alone (no cut at all).
TEST(WordSegmentationDifferential, TextsLongerThanTheDecodingWindow) {
    constexpr std::size_t kWindow = std::size_t{1} << 15;
    Differ differ("texts longer than the decoding window");
    for (const char* language : {"de", "ru", "zh"}) {
        const std::filesystem::path dir = std::filesystem::path("/usr/share/games/fortunes") / language;
        if (!std::filesystem::is_directory(dir)) continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().extension() != ".dat") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& path : files) {
            if (text.size() >= 5 * kWindow) break;
            text += korvanta::testing::read_file(path);
        }
        SCOPED_TRACE(language);
        differ.check(std::string_view(text).substr(0, 5 * kWindow), true);
    }
    const std::uint32_t seed = test_seed();
    SCOPED_TRACE("KORVANTA_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (int i = 0; i < 4; ++i) differ.check(random_covered(random, 15000 + random() % 30000), true);
    const std::string han = "\xE6\x97\xA5";       // an ideograph, not covered
    const std::string cyrillic = "\xD0\xB4";      // a covered letter
    for (std::size_t offset = kWindow - 4; offset <= kWindow + 1; ++offset) {
        std::string text = cyrillic + " " + std::string(offset - 3, 'a') + han + " " + cyrillic + "x.";
        while (text.size() < kWindow + 100) text += " " + cyrillic + cyrillic + ", " + han;
        differ.check(text, true);
    }
    std::string long_word = "ab " + cyrillic;
    while (long_word.size() < 3 * kWindow) long_word += cyrillic + "a";
    differ.check(long_word + " cd " + han + cyrillic, true);
    std::string ideographs;
    while (ideographs.size() < 3 * kWindow) ideographs += han;
    differ.check(cyrillic + cyrillic + " " + ideographs + cyrillic + " " + cyrillic, true);
}

// Three-byte sequences whose lead byte starts no covered character (the ideographs' among
// them) are passed over without being decoded, a stretch of characters not covered is one
// decoding unit, and runs of covered two-byte characters are decoded by a loop of their own:
// each lead byte's mark must agree with the classes of its characters, and sequences of every
// two- and three-byte lead byte, whole, cut short, with stray continuation bytes or at the
// text's end, must segment as ICU segments them next to covered characters and each other.
TEST(WordSegmentationDifferential, SequencesOfEveryMultiByteLeadByte) {
    ASSERT_TRUE(ascii_word_segmentation_available());
    const CoveredWordClasses& covered = covered_word_classes();
    for (std::uint32_t lead = 0; lead < 16; ++lead) {
        // Below U+0800 (lead byte 0xE0) the three-byte forms are overlong, never covered.
        bool any_covered = false;
        for (std::uint32_t c = std::max(lead << 12, 0x800u); c < (lead + 1) << 12; ++c) {
            any_covered |= covered.of(c) != CoveredWordClasses::kNotCovered;
        }
        EXPECT_EQ(covered.three_byte_lead_not_covered[lead], !any_covered) << "lead byte 0xE" << std::hex << lead;
    }
    for (std::uint32_t lead = 0x4; lead <= 0x9; ++lead) EXPECT_TRUE(covered.three_byte_lead_not_covered[lead]);
    for (std::uint32_t lead : {0x2u, 0x3u, 0xFu}) EXPECT_FALSE(covered.three_byte_lead_not_covered[lead]);

    std::vector<std::string> sequences;
    for (int lead = 0xC0; lead <= 0xDF; ++lead) {
        const std::string l(1, static_cast<char>(lead));
        for (const char* rest : {"\x80", "\xBF", "\xB4", "", "\x80\x80"}) sequences.push_back(l + rest);
    }
    for (int lead = 0xE0; lead <= 0xEF; ++lead) {
        const std::string l(1, static_cast<char>(lead));
        for (const char* rest : {"\x80\x80", "\xBF\xBF", "\xA0\x80", "\x80\x80\x80", "\x80", "", "\x80" "a"}) {
            sequences.push_back(l + rest);
        }
    }
    const std::string han = "\xE6\x97\xA5";
    const std::vector<std::string> contexts = {"", "a", "1", " ", "\xD0\xB4", "\xEF\xBC\x8C", "\xE3\x80\x82",
                                               han, "\x80", "ab.", "\xD0\xB4\xD0\xB4 x"};
    Differ differ("sequences of every two- and three-byte lead byte in context");
    for (const std::string& sequence : sequences) {
        for (const std::string& left : contexts) {
            for (const std::string& right : contexts) {
                differ.check(left + sequence + right, false);
                differ.check(left + han + sequence + sequence + right, false);
            }
        }
    }
}

// Runs of covered characters are measured eight at a time: words and gaps of covered
// characters of every length up to three such groups, at every offset from a stretch's
// start, with the middle characters that join words and the ones that do not.
TEST(WordSegmentationDifferential, CoveredWordsAndGapsOfEveryLengthAtEveryOffset) {
    const std::string letter = "\xD0\xB4";   // Cyrillic de
    const std::string digit = "\xD9\xA3";    // Arabic-Indic digit three
    const std::string gap = "\xE2\x80\x94";  // em dash (other)
    Differ differ("covered words and gaps of every length at every offset");
    for (std::size_t offset = 0; offset < 9; ++offset) {
        for (std::size_t length = 1; length <= 24; ++length) {
            for (const std::string* unit : {&letter, &digit}) {
                for (const char* middle : {" ", "\xE2\x80\x99", ",", "\xC2\xAB\xC2\xBB"}) {
                    std::string text = "x ";
                    for (std::size_t i = 0; i < offset; ++i) text += gap;
                    for (std::size_t i = 0; i < length; ++i) text += *unit;
                    text += middle;
                    for (std::size_t i = 0; i < 25 - length; ++i) text += *unit;
                    for (std::size_t i = 0; i < length; ++i) text += gap;
                    text += letter + " y";
                    differ.check(text, false);
                }
            }
        }
    }
}

std::vector<std::filesystem::path> corpus_files() {
    return korvanta::testing::text_files_under(
        {KORVANTA_SOURCE_DIR, KORVANTA_PYTHON_LIBRARY_DIR},
        {".py", ".md", ".txt", ".rst", ".cpp", ".hpp", ".h", ".cmake", ".toml", ".rules", ".tsv", ".sh"});
}

TEST(WordSegmentationDifferential, TextFilesOfThisRepositoryAndOfPythonsLibrary) {
    const std::vector<std::filesystem::path> files = corpus_files();
    ASSERT_GT(files.size(), 20u) << "corpus directories: " << KORVANTA_SOURCE_DIR << ", "
                                 << KORVANTA_PYTHON_LIBRARY_DIR;
    Differ ascii_documents("ASCII corpus documents");
    Differ mixed_documents("non-ASCII corpus documents");
    std::uint64_t ascii_bytes = 0;
    std::uint64_t mixed_bytes = 0;
    const std::size_t step = korvanta::testing::sample_step();
    for (std::size_t i = 0; i < files.size(); i += step) {
        const std::filesystem::path& path = files[i];
        const std::string text = korvanta::testing::read_file(path);
        if (text.size() > (1u << 22)) continue;
        SCOPED_TRACE(path.string());
        if (is_ascii(text)) {
            ascii_documents.check(text, true);
            ascii_bytes += text.size();
        } else {
            mixed_documents.check(text, true);
            mixed_bytes += text.size();
        }
    }
    std::printf("corpus: %llu ASCII bytes, %llu bytes in documents with non-ASCII text\n",
                static_cast<unsigned long long>(ascii_bytes),
                static_cast<unsigned long long>(mixed_bytes));
}

// ICU's boundaries (each with its status) of a whole text, as UTF-16 offsets.
std::vector<std::pair<std::int32_t, std::int32_t>> icu_boundaries(icu::BreakIterator& words,
                                                                  const icu::UnicodeString& text) {
    std::vector<std::pair<std::int32_t, std::int32_t>> boundaries;
    words.setText(text);
    words.first();
    for (std::int32_t end = words.next(); end != icu::BreakIterator::DONE; end = words.next()) {
        boundaries.emplace_back(end, words.getRuleStatus());
    }
    return boundaries;
}

// The class of one representative character, ASCII or covered.
AsciiWordClass class_of(const std::string& character) {
    if (character.size() == 1) return ascii_word_class(static_cast<unsigned char>(character[0]));
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(character);
    return static_cast<AsciiWordClass>(covered_word_classes().of(static_cast<std::uint32_t>(units.char32At(0))));
}

// The promise of is_safe_cut, checked against ICU directly: wherever it allows a cut between
// two characters (ASCII or covered), ICU's boundaries of the whole text are those of the text
// before the cut followed by those of the text after it, whatever surrounds the two.
TEST(WordSegmentationDifferential, SafeCutsSplitTheTextAsIcuDoes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const std::vector<std::string> context = {
        "", "a", "0", " ", ".", "'", ",", "_", ":", "\"", "\r",
        "\xC3\xA9", "\xCC\x81", "\xE2\x80\x8D", "\xC2\xAD", "\xE3\x80\x80", "\xE2\x80\x99",
        "\xD7\x90", "\xE3\x82\xA2", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBC\x91"};
    const auto decode = [](const std::string& text) { return icu::UnicodeString::fromUTF8(text); };
    std::uint64_t cuts = 0;
    std::uint64_t mismatches = 0;
    std::vector<std::string> sides = kMoreAsciiRepresentatives;
    sides.insert(sides.end(), kCoveredRepresentatives.begin(), kCoveredRepresentatives.end());
    for (const std::string& before : sides) {
        for (const std::string& after : sides) {
            if (!is_safe_cut(class_of(before), class_of(after))) continue;
            for (const std::string& left_outer : context) {
                for (const std::string& left_inner : context) {
                    for (const std::string& right : context) {
                        const std::string left = left_outer + left_inner + before;
                        const icu::UnicodeString left_units = decode(left);
                        auto expected = icu_boundaries(*words, left_units);
                        for (auto [end, rule_status] : icu_boundaries(*words, decode(after + right))) {
                            expected.emplace_back(end + left_units.length(), rule_status);
                        }
                        ++cuts;
                        if (icu_boundaries(*words, decode(left + after + right)) != expected &&
                            ++mismatches <= 5) {
                            ADD_FAILURE() << "ICU does not break as cut at \""
                                          << escaped(left) << "|" << escaped(after + right) << "\"";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    std::printf("safe cuts: %llu texts cut, %llu differ\n", static_cast<unsigned long long>(cuts),
                static_cast<unsigned long long>(mismatches));
}

// The rules of the ICU this suite is built against.
icu::UnicodeString linked_word_rules() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    const auto* rule_based = dynamic_cast<const icu::RuleBasedBreakIterator*>(words.get());
    return rule_based != nullptr ? rule_based->getRules() : icu::UnicodeString();
}

TEST(WordRulesGuard, AcceptsOnlyTheRulesTheSegmenterWasDerivedFrom) {
    const icu::UnicodeString rules = linked_word_rules();
    if (U_ICU_VERSION_MAJOR_NUM == 72) {
        EXPECT_TRUE(ascii_word_segmenter_matches_rules(rules));
        EXPECT_TRUE(ascii_word_segmentation_available());
    }
    EXPECT_EQ(ascii_word_segmentation_available(), ascii_word_segmenter_matches_rules(rules));

    // Rules that differ in any way turn the ASCII path off.
    icu::UnicodeString without_at_sign = rules;
    without_at_sign.findAndReplace(u"\\p{Word_Break=ALetter}@]", u"\\p{Word_Break=ALetter}]");
    icu::UnicodeString one_unit_changed = rules;
    one_unit_changed.setCharAt(rules.length() / 2, u'#');
    icu::UnicodeString extended = rules;
    extended.append(u"$Numeric$MidNum$Numeric;");
    const icu::UnicodeString truncated = rules.tempSubString(0, rules.length() - 1);
    for (const icu::UnicodeString& other :
         {without_at_sign, one_unit_changed, extended, truncated, icu::UnicodeString()}) {
        EXPECT_FALSE(ascii_word_segmenter_matches_rules(other));
    }
}

}  // namespace
}  // namespace korvanta::detail
