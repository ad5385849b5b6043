#include <korvanta/detail/utf8_text.hpp>

#include <gtest/gtest.h>

#include "support/text_files.hpp"
#include "text/unified_ideographs.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using namespace korvanta::detail;

constexpr const char* replacement_char = "\xEF\xBF\xBD";  // U+FFFD

struct TextCase {
    std::string input;
    std::string expected;
};

void expect_results(const std::function<std::string(std::string_view)>& function,
                    const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) EXPECT_EQ(function(c.input), c.expected) << "input: " << c.input;
}

template <typename Exception>
std::string thrown_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// --- ICU called directly, as the reference for the byte-wise ASCII paths -------------------

icu::UnicodeString icu_decode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string icu_encode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString icu_nfkc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString out = nfkc->normalize(text, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

icu::UnicodeString icu_lower(icu::UnicodeString text) {
    text.toLower(icu::Locale::getRoot());
    return text;
}

icu::UnicodeString icu_fold(icu::UnicodeString text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> folding(icu::Transliterator::createInstance(
        icu::UnicodeString(u"NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC"), UTRANS_FORWARD,
        status));
    EXPECT_TRUE(U_SUCCESS(status));
    folding->transliterate(text);
    return text;
}

icu::UnicodeString icu_strip_possessive(icu::UnicodeString text) {
    const int32_t length = text.length();
    if (length < 2) return text;
    const UChar32 last = text.char32At(length - 1);
    const UChar32 apostrophe = text.char32At(length - 2);
    if ((last == 's' || last == 'S') &&
        (apostrophe == 0x27 || apostrophe == 0x2019 || apostrophe == 0xFF07)) {
        text.truncate(length - 2);
    }
    return text;
}

// Round-tripping through ICU's decoder changes exactly the ill-formed subsequences.
bool is_well_formed_utf8(std::string_view text) { return icu_encode(icu_decode(text)) == text; }

// --- Edge cases ------------------------------------------------------------------------------

TEST(Utf8Text, EmptyInputGivesEmptyResult) {
    EXPECT_EQ(normalize_nfkc_utf8(""), "");
    EXPECT_EQ(lowercase_utf8(""), "");
    EXPECT_EQ(ascii_fold_utf8(""), "");
    EXPECT_EQ(strip_english_possessive_suffix(""), "");
    for (int flags = 0; flags < 8; ++flags) {
        EXPECT_EQ(normalize_english_token_utf8("", flags & 1, flags & 2, flags & 4), "") << flags;
    }
}

TEST(Utf8Text, StripEnglishPossessiveSuffix) {
    expect_results(strip_english_possessive_suffix, {
        // The three apostrophes followed by s or S.
        {"'s", ""}, {"'S", ""}, {"’s", ""}, {"it's", "it"}, {"JOHN'S", "JOHN"},
        {"John’s", "John"}, {"John＇s", "John"},
        // Not a suffix: a bare apostrophe, a lone s, other apostrophe-like marks.
        {"'", "'"}, {"s", "s"}, {"dogs'", "dogs'"}, {"John`s", "John`s"}, {"Johnʼs", "Johnʼs"},
        // Fullwidth s (U+FF53) is not s without NFKC.
        {"Ｊｏｈｎ＇ｓ", "Ｊｏｈｎ＇ｓ"},
        // Fewer than two UTF-16 units: the input bytes come back, ill-formed or not.
        {"é", "é"}, {"\xE2\x80", "\xE2\x80"}, {"\xFF", "\xFF"},
        // Two units or more: decoded and re-encoded, so each ill-formed byte becomes U+FFFD.
        {"\xFF\xFE", std::string(replacement_char) + replacement_char},
        {"\xFF" "dog's", std::string(replacement_char) + "dog"},
        // A supplementary character at the end is one code point, never an apostrophe or s.
        {"'\U0001D42C", "'\U0001D42C"},
    });
}

TEST(Utf8Text, NormalizeEnglishToken) {
    struct Case {
        std::string input;
        bool nfkc;
        bool possessive;
        bool lowercase;
        std::string expected;
    };
    const std::string fffd = replacement_char;
    const std::vector<Case> cases = {
        // Possessive stripping runs before lowercasing and accepts S.
        {"'s", false, true, false, ""},
        {"’s", false, true, false, ""},
        {"JOHN'S", false, true, false, "JOHN"},
        {"JOHN'S", false, true, true, "john"},
        {"ÀB’S", false, true, true, "àb"},
        {"John＇s", false, true, false, "John"},
        // NFKC runs first, turning fullwidth letters and apostrophe into ASCII.
        {"Ｊｏｈｎ＇ｓ", true, true, false, "John"},
        {"Ｊｏｈｎ＇ｓ", true, true, true, "john"},
        {"Ｊｏｈｎ＇ｓ", true, false, false, "John's"},
        {"Ｊｏｈｎ＇ｓ", false, true, false, "Ｊｏｈｎ＇ｓ"},
        {"Ｊｏｈｎ＇ｓ", false, true, true, "ｊｏｈｎ＇ｓ"},
        {"dog'\U0001D42C", false, true, false, "dog'\U0001D42C"},
        {"dog'\U0001D42C", true, true, false, "dog"},
        // ASCII: NFKC changes nothing.
        {"Hello's", true, false, false, "Hello's"},
        // With every flag false the bytes pass through; with any flag set and a byte of 0x80
        // or above present, each ill-formed subsequence becomes U+FFFD.
        {"\xFF\xFE" "AB", false, false, false, "\xFF\xFE" "AB"},
        {"\xFF\xFE" "AB", false, false, true, fffd + fffd + "ab"},
        {"\xFF\xFE" "AB", true, false, false, fffd + fffd + "AB"},
        {"\xFF\xFE" "AB", false, true, false, fffd + fffd + "AB"},
        {"\xE2\x80", false, true, false, fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_english_token_utf8(c.input, c.nfkc, c.possessive, c.lowercase),
                  c.expected)
            << "input: " << c.input << " flags: " << c.nfkc << c.possessive << c.lowercase;
    }
}

TEST(Utf8Text, Lowercase) {
    expect_results(lowercase_utf8, {
        {"HeLLo, WORLD 42", "hello, world 42"},
        {"ÀB", "àb"},
        // Root locale: dotted capital I keeps its dot as a combining mark.
        {"İ", "i\u0307"},
        {"\xC3" "AB", std::string(replacement_char) + "ab"},
    });
}

TEST(Utf8Text, NormalizeNfkc) {
    expect_results(normalize_nfkc_utf8, {
        {"ﬁ", "fi"},
        {"Ｈｅｌｌｏ", "Hello"},
        {"Hello", "Hello"},
        {"Cafe\u0301", "Café"},
        {"\xFF" "a", std::string(replacement_char) + "a"},
    });
}

TEST(Utf8Text, AsciiFold) {
    expect_results(ascii_fold_utf8, {
        {"Café", "Cafe"},
        {"Straße", "Strasse"},
        {"naïve Æsir", "naive AEsir"},
        {"ﬁ", "fi"},
        // Marks go in every script; letters Latin-ASCII does not cover stay.
        {"й", "и"},
        {"Ωμέγα", "Ωμεγα"},
        {"plain ASCII", "plain ASCII"},
    });
}

// --- The byte-wise ASCII paths against ICU itself --------------------------------------------

std::vector<std::string> ascii_samples() {
    std::vector<std::string> samples = {
        "", "John's", "JOHN'S", "'s", "'S", "it's", "dogs'", "'", "s", "x's's",
        "MiXeD CaSe 123", "a\tb\nc\r", std::string("nul\0inside's", 12)};
    std::string all_bytes;
    for (int byte = 0; byte < 0x80; ++byte) {
        samples.push_back(std::string(1, static_cast<char>(byte)));
        samples.push_back(std::string(1, static_cast<char>(byte)) + "'s");
        all_bytes += static_cast<char>(byte);
    }
    samples.push_back(all_bytes);
    samples.push_back(all_bytes + "'S");
    return samples;
}

TEST(Utf8Text, AsciiPathsMatchIcu) {
    for (const std::string& text : ascii_samples()) {
        const icu::UnicodeString decoded = icu_decode(text);
        EXPECT_EQ(normalize_nfkc_utf8(text), icu_encode(icu_nfkc(decoded))) << text;
        EXPECT_EQ(lowercase_utf8(text), icu_encode(icu_lower(decoded))) << text;
        EXPECT_EQ(ascii_fold_utf8(text), icu_encode(icu_fold(decoded))) << text;
        EXPECT_EQ(strip_english_possessive_suffix(text),
                  icu_encode(icu_strip_possessive(decoded)))
            << text;
        for (int flags = 1; flags < 8; ++flags) {
            const bool nfkc = flags & 1, possessive = flags & 2, lowercase = flags & 4;
            icu::UnicodeString expected = nfkc ? icu_nfkc(decoded) : decoded;
            if (possessive) expected = icu_strip_possessive(expected);
            if (lowercase) expected = icu_lower(expected);
            EXPECT_EQ(normalize_english_token_utf8(text, nfkc, possessive, lowercase),
                      icu_encode(expected))
                << text << " flags: " << flags;
        }
    }
}

// --- Length guard ----------------------------------------------------------------------------

constexpr const char* too_long_message = "text of 2147483637 bytes or more cannot be processed";

TEST(Utf8Text, LengthGuardLooksOnlyAtTheSize) {
    // The view is far longer than its buffer: the guard must judge it by size alone.
    const char buffer[1] = {'x'};
    for (const std::size_t size : {max_icu_input_bytes + 1, std::size_t{1} << 31}) {
        EXPECT_EQ(thrown_message<std::invalid_argument>(
                      [&] { check_icu_input_length(std::string_view(buffer, size)); }),
                  too_long_message)
            << size;
    }
    EXPECT_NO_THROW(check_icu_input_length(std::string_view(buffer, max_icu_input_bytes)));
    EXPECT_NO_THROW(check_icu_input_length(std::string_view(buffer, 1)));
}

#if defined(__unix__) && defined(MAP_NORESERVE)
// Untouched pages of an anonymous mapping cost nothing, so a text just past the limit is free
// to make as long as only its first page is written.
class HugeText {
public:
    explicit HugeText(std::size_t size) : size_(size) {
        memory_ = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~HugeText() {
        if (memory_ != MAP_FAILED) munmap(memory_, size_);
    }
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;

    bool ok() const { return memory_ != MAP_FAILED; }
    char* bytes() const { return static_cast<char*>(memory_); }
    std::string_view view() const { return {bytes(), size_}; }

private:
    std::size_t size_;
    void* memory_;
};

// The shortest text the guard refuses begins with a non-ASCII character, so every function
// takes its ICU path at once and must refuse the text rather than let ICU turn it into a bogus
// (empty) string.
TEST(Utf8Text, IcuPathsRejectTextIcuCannotHold) {
    const HugeText text(max_icu_input_bytes + 1);
    if (!text.ok()) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    text.bytes()[0] = '\xC3';
    text.bytes()[1] = '\xA9';
    const std::vector<std::function<void()>> calls = {
        [&] { normalize_nfkc_utf8(text.view()); },
        [&] { lowercase_utf8(text.view()); },
        [&] { ascii_fold_utf8(text.view()); },
        [&] { strip_english_possessive_suffix(text.view()); },
        [&] { normalize_english_token_utf8(text.view(), true, false, false); },
        [&] { normalize_english_token_utf8(text.view(), false, true, false); },
        [&] { normalize_english_token_utf8(text.view(), false, false, true); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(thrown_message<std::invalid_argument>(calls[i]), too_long_message) << i;
    }
}

// The guard must sit exactly where ICU stops: one byte more and ICU gives up on the string.
TEST(Utf8Text, LengthGuardSitsWhereIcuStopsHoldingText) {
    const HugeText text(max_icu_input_bytes + 1);
    if (!text.ok()) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    // Refused before any memory is taken, so this half costs nothing.
    const icu::UnicodeString refused = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.bytes(), static_cast<int32_t>(max_icu_input_bytes + 1)));
    EXPECT_TRUE(refused.isBogus());
}

#if defined(__linux__) && !defined(KORVANTA_TEST_SANITIZED)
using korvanta::testing::available_memory_bytes;

// The other half: ICU does hold the longest text the guard lets through. The text is one 3 MiB
// page run of three-byte characters mapped again and again, so it occupies 3 MiB; its UTF-16
// form, one unit per three bytes, takes about 1.4 GB while the test runs.
TEST(Utf8Text, IcuHoldsTheLongestTextTheGuardAccepts) {
    constexpr std::size_t block = std::size_t{3} << 20;
    constexpr std::size_t size = max_icu_input_bytes;
    if (available_memory_bytes() < (std::size_t{4} << 30)) {
        GTEST_SKIP() << "needs about 1.5 GB of free memory";
    }
    const int fd = memfd_create("korvanta-block", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, block), 0);
    std::string hiragana;
    while (hiragana.size() < block) hiragana += "\xE3\x81\x82";  // U+3042
    ASSERT_EQ(pwrite(fd, hiragana.data(), block, 0), static_cast<ssize_t>(block));

    const std::size_t blocks = (size + block - 1) / block;
    void* area = mmap(nullptr, blocks * block, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char* base = static_cast<char*>(area);
    for (std::size_t i = 0; i < blocks; ++i) {
        ASSERT_NE(mmap(base + i * block, block, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    }
    close(fd);
    {
        const icu::UnicodeString held =
            icu::UnicodeString::fromUTF8(icu::StringPiece(base, static_cast<int32_t>(size)));
        ASSERT_FALSE(held.isBogus());
        // Whole characters, then the two bytes of a cut one as one U+FFFD.
        EXPECT_EQ(held.length(), static_cast<int32_t>(size / 3 + 1));
        EXPECT_EQ(held.charAt(0), 0x3042);
        EXPECT_EQ(held.charAt(held.length() - 1), 0xFFFD);
    }
    munmap(area, blocks * block);
}
#endif
#endif

// --- Random text -----------------------------------------------------------------------------

// Random strings of code points drawn from ranges where case, compatibility forms, marks and
// surrogate pairs live, with a few raw ill-formed bytes mixed in.
std::string random_text(std::mt19937& random, bool allow_ill_formed) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static const std::vector<Range> ranges = {
        {0x20, 0x7E},       {0xC0, 0x24F},      {0x300, 0x36F},    {0x370, 0x3FF},
        {0x400, 0x4FF},     {0x1E00, 0x1EFF},   {0x2000, 0x2027},  {0x2160, 0x2188},
        {0x3040, 0x30FF},   {0xAB70, 0xABBF},   {0xFB00, 0xFB06},  {0xFF01, 0xFF5E},
        {0x1D400, 0x1D4FF}, {0x1F600, 0x1F64F}, {0x13A0, 0x13FD},  {0x10400, 0x1044F}};
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> range_index(0, ranges.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string out;
    for (std::size_t n = length(random); n > 0; --n) {
        if (allow_ill_formed && percent(random) < 5) {
            out += static_cast<char>(0x80 + percent(random));
            continue;
        }
        const Range& range = ranges[range_index(random)];
        std::uniform_int_distribution<std::uint32_t> code_point(range.first, range.last);
        icu::UnicodeString(static_cast<UChar32>(code_point(random))).toUTF8String(out);
    }
    return out;
}

bool has_nonspacing_mark(std::string_view text) {
    const icu::UnicodeString decoded = icu_decode(text);
    for (int32_t i = 0; i < decoded.length(); i = decoded.moveIndex32(i, 1)) {
        if (u_charType(decoded.char32At(i)) == U_NON_SPACING_MARK) return true;
    }
    return false;
}

TEST(Utf8Text, RandomTextKeepsInvariants) {
    std::mt19937 random(7091);
    for (int round = 0; round < 1500; ++round) {
        const bool ill_formed_allowed = round % 4 == 0;
        const std::string text = random_text(random, ill_formed_allowed);
        const bool well_formed = is_well_formed_utf8(text);

        const std::string nfkc = normalize_nfkc_utf8(text);
        const std::string lower = lowercase_utf8(text);
        const std::string folded = ascii_fold_utf8(text);
        const std::string stripped = strip_english_possessive_suffix(text);
        for (const std::string* out : {&nfkc, &lower, &folded}) {
            ASSERT_TRUE(is_well_formed_utf8(*out)) << text;
        }
        ASSERT_EQ(normalize_nfkc_utf8(nfkc), nfkc) << text;
        ASSERT_EQ(lowercase_utf8(lower), lower) << text;
        ASSERT_FALSE(has_nonspacing_mark(folded)) << text;

        // The combined token normalization is the single steps run one after the other.
        ASSERT_EQ(normalize_english_token_utf8(text, false, false, false), text);
        ASSERT_EQ(normalize_english_token_utf8(text, true, false, false), nfkc) << text;
        ASSERT_EQ(normalize_english_token_utf8(text, false, false, true), lower) << text;
        ASSERT_EQ(normalize_english_token_utf8(text, true, false, true), lowercase_utf8(nfkc))
            << text;
        if (well_formed) {
            ASSERT_EQ(normalize_english_token_utf8(text, false, true, false), stripped) << text;
            ASSERT_TRUE(text.starts_with(stripped)) << text;
        }
    }
}

}  // namespace

// Every three bytes whose first could lead a three-byte character, against ICU's decoding:
// a run is exactly one or more well-formed characters of U+4E00 to U+9FFF.
TEST(Utf8Text, UnifiedIdeographRunsAreExactlyTheBlocksCharacters) {
    const auto in_block = [](std::string_view bytes) {
        if (bytes.empty()) return false;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto size = static_cast<std::int32_t>(bytes.size());
        for (std::int32_t at = 0; at < size;) {
            UChar32 c = 0;
            U8_NEXT(data, at, size, c);
            if (c < 0x4E00 || c > 0x9FFF) return false;
        }
        return true;
    };
    std::string bytes(3, '\0');
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            for (unsigned third = 0; third < 256; ++third) {
                bytes = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
                ASSERT_EQ(is_unified_ideograph_run(bytes), in_block(bytes))
                    << std::hex << lead << " " << second << " " << third;
            }
        }
    }
    const std::string first = "\xE4\xB8\x80";  // U+4E00
    const std::string last = "\xE9\xBF\xBF";   // U+9FFF
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {first + last + first, true}, {first + "\xE4\xB7\xBF", false}, {last + "a", false},
             {first.substr(0, 2), false}, {first + last.substr(0, 2), false}, {"\xEA\x80\x80" + first, false}}) {
        EXPECT_EQ(is_unified_ideograph_run(text), expected) << text;
    }
}
