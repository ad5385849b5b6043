#pragma once

// Word segmentation of ASCII text exactly as ICU 72's root-locale word break rules give it:
// the same boundaries and the same rule statuses. Over ASCII those rules reduce to twelve
// character classes and at most one character of look-ahead (a period, apostrophe, comma or
// semicolon stays inside a word only when the character after it continues the word).
// Callers must only hand it bytes below 0x80, and must check first that the linked ICU uses
// these rules (word_rules_guard.hpp).
//
// Many characters beyond ASCII behave in every one of those rules exactly as an ASCII class
// does: most Latin, Greek, Cyrillic, Armenian and Arabic letters and the fullwidth ones as
// "a", their digits as "0", most punctuation and symbols (box drawing and CJK punctuation
// among them) as "!", U+2018, U+2019 and U+FF0E as "." (CoveredWordClasses lists them).
// The segmenting loop is a template over the text it reads, ASCII (AsciiCodeUnits) or covered
// characters decoded into their classes (CoveredCharacters, from DecodedText), so that both
// are segmented by the same loop.

#include "text/little_endian.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvanta::detail {

// The Word_Break classes that ICU's root word rules give the ASCII characters.
enum class AsciiWordClass : std::uint8_t {
    CR,             // U+000D
    LF,             // U+000A
    NEWLINE,        // U+000B, U+000C
    SPACE,          // U+0020, the only ASCII WSegSpace
    LETTER,         // A-Z, a-z and "@", which the rules add to ALetter
    DIGIT,          // 0-9
    SINGLE_QUOTE,   // '
    DOUBLE_QUOTE,   // "
    MID_NUM_LET,    // .
    MID_NUM,        // , and ;
    UNDERSCORE,     // _ (ExtendNumLet)
    OTHER,          // everything else, the colon and the tab included
};

AsciiWordClass ascii_word_class(unsigned char byte) noexcept;

// True when ICU breaks between a character of class `before` and one of class `after`
// whatever precedes the first and whatever follows the second, so that the text on each
// side of the break segments alone exactly as it does inside the whole text.
bool is_safe_cut(AsciiWordClass before, AsciiWordClass after) noexcept;

// is_safe_cut for two ASCII bytes.
bool is_safe_ascii_cut(unsigned char before, unsigned char after) noexcept;

namespace word_flags {

// What the segmenting loop needs to know of a character, in one byte: whether it continues
// a word (letter, digit, underscore) and between which word characters it joins.
inline constexpr std::uint8_t kLetter = 0x01;
inline constexpr std::uint8_t kDigit = 0x02;
inline constexpr std::uint8_t kUnderscore = 0x04;
inline constexpr std::uint8_t kWord = kLetter | kDigit | kUnderscore;
// A middle character joins two letters (kJoinsLetters) or two digits (kJoinsDigits); the
// two bits sit three above kLetter and kDigit.
inline constexpr std::uint8_t kJoinsLetters = kLetter << 3;
inline constexpr std::uint8_t kJoinsDigits = kDigit << 3;

constexpr std::uint8_t of(AsciiWordClass word_class) {
    switch (word_class) {
        case AsciiWordClass::LETTER: return kLetter;
        case AsciiWordClass::DIGIT: return kDigit;
        case AsciiWordClass::UNDERSCORE: return kUnderscore;
        // "." and "'" stay inside a word between two letters or two digits, "," and ";"
        // between two digits.
        case AsciiWordClass::MID_NUM_LET:
        case AsciiWordClass::SINGLE_QUOTE: return kJoinsLetters | kJoinsDigits;
        case AsciiWordClass::MID_NUM: return kJoinsDigits;
        default: return 0;
    }
}

// of() of each class, by the class's number.
inline constexpr std::array<std::uint8_t, 12> kClassFlags = {
    of(AsciiWordClass::CR),           of(AsciiWordClass::LF),          of(AsciiWordClass::NEWLINE),
    of(AsciiWordClass::SPACE),        of(AsciiWordClass::LETTER),      of(AsciiWordClass::DIGIT),
    of(AsciiWordClass::SINGLE_QUOTE), of(AsciiWordClass::DOUBLE_QUOTE), of(AsciiWordClass::MID_NUM_LET),
    of(AsciiWordClass::MID_NUM),      of(AsciiWordClass::UNDERSCORE),  of(AsciiWordClass::OTHER)};
static_assert(static_cast<int>(AsciiWordClass::OTHER) == 11);

// True when `middle` stays inside a word between `before` and `after`.
constexpr bool joins(std::uint8_t before, std::uint8_t middle, std::uint8_t after) {
    return (before & after & (middle >> 3) & (kLetter | kDigit)) != 0;
}

}  // namespace word_flags

// Class and flags of each byte (bytes from 0x80 up: OTHER, no flags; never looked at).
struct AsciiByteTables {
    std::array<AsciiWordClass, 256> classes;
    std::array<std::uint8_t, 256> flags;
};

constexpr AsciiByteTables make_ascii_byte_tables() {
    AsciiByteTables tables{};
    for (auto& entry : tables.classes) entry = AsciiWordClass::OTHER;
    tables.classes['\r'] = AsciiWordClass::CR;
    tables.classes['\n'] = AsciiWordClass::LF;
    tables.classes['\v'] = AsciiWordClass::NEWLINE;
    tables.classes['\f'] = AsciiWordClass::NEWLINE;
    tables.classes[' '] = AsciiWordClass::SPACE;
    for (int c = 'A'; c <= 'Z'; ++c) tables.classes[c] = AsciiWordClass::LETTER;
    for (int c = 'a'; c <= 'z'; ++c) tables.classes[c] = AsciiWordClass::LETTER;
    tables.classes['@'] = AsciiWordClass::LETTER;
    for (int c = '0'; c <= '9'; ++c) tables.classes[c] = AsciiWordClass::DIGIT;
    tables.classes['\''] = AsciiWordClass::SINGLE_QUOTE;
    tables.classes['"'] = AsciiWordClass::DOUBLE_QUOTE;
    tables.classes['.'] = AsciiWordClass::MID_NUM_LET;
    tables.classes[','] = AsciiWordClass::MID_NUM;
    tables.classes[';'] = AsciiWordClass::MID_NUM;
    tables.classes['_'] = AsciiWordClass::UNDERSCORE;
    for (std::size_t byte = 0; byte < 0x80; ++byte) {
        tables.flags[byte] = word_flags::of(tables.classes[byte]);
    }
    return tables;
}

inline constexpr AsciiByteTables kAsciiByteTables = make_ascii_byte_tables();

#if defined(__SSE2__)
// Bit i is set when byte i of the 16 at `bytes` is a letter, digit, "_" or "@".
inline std::uint32_t ascii_word_byte_mask(const char* bytes) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // Signed compares only: shift each range to start at -128 and compare below its end.
    const __m128i folded = _mm_or_si128(chunk, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                          _mm_set1_epi8(-128 + 26));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(chunk, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(-128 + 10));
    const __m128i extra = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('_')),
                                       _mm_cmpeq_epi8(chunk, _mm_set1_epi8('@')));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), extra)));
}
#endif

// Bit i is set when byte i of the 64 at `bytes` is a letter, digit, "_" or "@".
inline std::uint64_t ascii_word_block_mask(const char* bytes) {
    std::uint64_t words = 0;
#if defined(__SSE2__)
    for (std::size_t part = 0; part < 64; part += 16) {
        words |= std::uint64_t{ascii_word_byte_mask(bytes + part)} << part;
    }
#else
    for (std::size_t at = 0; at < 64; ++at) {
        if (kAsciiByteTables.flags[static_cast<unsigned char>(bytes[at])] & word_flags::kWord) {
            words |= std::uint64_t{1} << at;
        }
    }
#endif
    return words;
}

// ASCII text for the segmenting loop: one character per byte. Runs of word bytes and of
// other bytes are measured with a mask of the word bytes of each 64-byte block, made once
// per block: a run's end is then a shift and a count of trailing zeros, without a branch
// per byte (and so without a mispredicted one per word) and without a load per run.
class AsciiCodeUnits {
public:
    explicit AsciiCodeUnits(std::string_view text) : text_(text) {}
    std::size_t size() const { return text_.size(); }
    std::uint8_t flags(std::size_t at) const { return kAsciiByteTables.flags[byte(at)]; }
    AsciiWordClass word_class(std::size_t at) const { return kAsciiByteTables.classes[byte(at)]; }
    std::size_t next(std::size_t at) const { return at + 1; }
    std::size_t previous(std::size_t at) const { return at - 1; }
    // The first character at or after `at` that continues a word, or size().
    std::size_t skip_to_word(std::size_t at) const { return skip(at, false); }
    // The first character at or after `at` that does not continue a word, or size().
    std::size_t skip_word_run(std::size_t at) const { return skip(at, true); }

private:
    static constexpr std::size_t kBlock = 64;

    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(text_[at]); }

    // The first byte at or after `at` that continues a word (in_word false) or does not.
    std::size_t skip(std::size_t at, bool in_word) const {
        const std::size_t size = text_.size();
        while (at < size) {
            const std::size_t base = at & ~(kBlock - 1);
            const std::uint64_t words = block_word_mask(base);
            // Bits past the end of the text are clear in `words`: a word run stops there.
            const std::uint64_t stops = (in_word ? ~words : words) >> (at - base);
            if (stops != 0) {
                const std::size_t stop = at + static_cast<std::size_t>(__builtin_ctzll(stops));
                return stop < size ? stop : size;
            }
            at = base + kBlock;
        }
        return size;
    }

    // Bit i is set when byte base + i continues a word; the last block is made once.
    std::uint64_t block_word_mask(std::size_t base) const {
        if (base == mask_base_) return mask_;
        std::uint64_t words = 0;
        if (base + kBlock <= text_.size()) {
            words = ascii_word_block_mask(text_.data() + base);
        } else {
            // The last, partial block.
            for (std::size_t at = base; at < text_.size(); ++at) {
                if (flags(at) & word_flags::kWord) words |= std::uint64_t{1} << (at - base);
            }
        }
        mask_base_ = base;
        mask_ = words;
        return words;
    }

    std::string_view text_;
    mutable std::size_t mask_base_ = static_cast<std::size_t>(-1);
    mutable std::uint64_t mask_ = 0;
};


// True when the ASCII byte at `at`, just after a run of word bytes, stays inside the word:
// a middle character between two letters or two digits.
inline bool ascii_joins_at(std::string_view text, std::size_t at) {
    const auto flags = [&](std::size_t i) { return kAsciiByteTables.flags[static_cast<unsigned char>(text[i])]; };
    const std::uint8_t middle = flags(at);
    if ((middle & (word_flags::kJoinsLetters | word_flags::kJoinsDigits)) == 0) return false;
    return at + 1 < text.size() && word_flags::joins(flags(at - 1), middle, flags(at + 1));
}

// Calls emit(start, end) for each word segment of the ASCII text in order: each segment
// that starts with a letter, digit or underscore, whatever its status (word_status; a lone
// underscore has none). These are exactly the segments word_end measures: runs of word
// bytes and the middle characters that join two of them. Whether a middle character joins
// depends only on its two neighbours, so the runs are found from a mask of the word bytes of
// each 64-byte block: its edges (where a byte's kind differs from the one before) alternate
// between word starts and word ends, each found with a count of trailing zeros, and only the
// byte at a word end is looked at, to see whether it joins the run to the next. The last,
// partial block is copied into a block of zero bytes (not word bytes) first.
template <typename Emit>
void for_each_ascii_word(std::string_view text, Emit&& emit) {
    constexpr std::size_t kBlock = 64;
    const std::size_t size = text.size();
    bool in_word = false;   // the last edge started a word
    bool joining = false;   // the last word end was a joining middle character
    std::uint64_t carry = 0;  // whether the byte before the block is a word byte
    std::size_t word_start = 0;
    for (std::size_t base = 0; base < size; base += kBlock) {
        std::uint64_t words;
        if (size - base >= kBlock) {
            words = ascii_word_block_mask(text.data() + base);
        } else {
            alignas(16) char tail[kBlock] = {};
            std::memcpy(tail, text.data() + base, size - base);
            words = ascii_word_block_mask(tail);
        }
        std::uint64_t edges = words ^ ((words << 1) | carry);
        carry = words >> (kBlock - 1);
        while (edges != 0) {
            const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(edges));
            edges &= edges - 1;
            if (!in_word) {
                if (!joining) word_start = at;
                joining = false;
                in_word = true;
            } else {
                in_word = false;
                // An end past the last byte is the text's end (a word byte in the last block).
                if (at < size && ascii_joins_at(text, at)) {
                    joining = true;
                } else {
                    emit(word_start, at);
                }
            }
        }
    }
    if (in_word) emit(word_start, size);
}

// The characters beyond ASCII that the segmenter covers: each behaves in ICU's root word
// rules exactly as the ASCII characters of its class, and is a single UTF-16 code unit.
// They are taken from the linked ICU's character properties (covered_word_classes()), and
// only from blocks whose word break classes were reasoned about one by one.
struct CoveredWordClasses {
    static constexpr std::uint8_t kNotCovered = 0xFF;
    // Two-byte UTF-8: U+0080 to U+07FF.
    static constexpr std::uint32_t kTwoByteFirst = 0x80;
    static constexpr std::uint32_t kTwoByteEnd = 0x800;
    // Three-byte UTF-8: U+0800 to U+FFFF (the surrogates, which UTF-8 must not encode, are
    // never covered).
    static constexpr std::uint32_t kThreeByteFirst = 0x800;
    static constexpr std::uint32_t kThreeByteEnd = 0x10000;

    // An AsciiWordClass, or kNotCovered.
    std::array<std::uint8_t, kTwoByteEnd - kTwoByteFirst> two_byte{};
    std::array<std::uint8_t, kThreeByteEnd - kThreeByteFirst> three_byte{};
    // By the low four bits of a three-byte lead byte (0xE0 to 0xEF): true when no character
    // it starts is covered, so that a sequence of it and two continuation bytes is known
    // not to be covered without being decoded (0xE4 to 0xE9 start the Han ideographs).
    std::array<bool, 16> three_byte_lead_not_covered{};

    // The class of the code point U+0080 up, or kNotCovered.
    std::uint8_t of(std::uint32_t code_point) const {
        if (code_point < kTwoByteFirst) return kNotCovered;
        if (code_point < kTwoByteEnd) return two_byte[code_point - kTwoByteFirst];
        if (code_point < kThreeByteEnd) return three_byte[code_point - kThreeByteFirst];
        return kNotCovered;
    }
};

// The covered characters of the linked ICU, made on first use. Only valid to segment with
// when the linked ICU's word rules are those of the segmenter (word_rules_guard.hpp).
const CoveredWordClasses& covered_word_classes();

// A run of decoded covered characters (DecodedText) for the segmenting loop: positions are
// character numbers from the run's start, so the loop's many looks at a character
// (skipping, word ends, joins, statuses) are one load each instead of a UTF-8 decode each.
// Every covered character is one UTF-16 code unit, so a character number is also the
// UTF-16 offset in the run.
class CoveredCharacters {
public:
    CoveredCharacters(const std::uint8_t* classes, const std::uint8_t* flags, const std::uint32_t* starts,
                      std::size_t size)
        : classes_(classes), flags_(flags), starts_(starts), size_(size) {}

    // Byte offset of character `at` from the run's first byte (size() gives its length).
    std::size_t byte_offset(std::size_t at) const { return starts_[at] - starts_[0]; }

    std::size_t size() const { return size_; }
    std::uint8_t flags(std::size_t at) const { return flags_[at]; }
    AsciiWordClass word_class(std::size_t at) const { return static_cast<AsciiWordClass>(classes_[at]); }
    std::size_t next(std::size_t at) const { return at + 1; }
    std::size_t previous(std::size_t at) const { return at - 1; }
    std::size_t skip_to_word(std::size_t at) const {
        // Eight flags at a time: a byte of word flags (at most 7) plus 0x7F reaches the
        // byte's high bit exactly when it is not zero, and never carries into the next.
        for (; at + 8 <= size_; at += 8) {
            const std::uint64_t words = (eight_flags(at) & kWordBytes) + kLowSevenBits;
            const std::uint64_t starts = words & kHighBits;
            if (starts != 0) return at + first_marked_byte(starts);
        }
        while (at < size_ && (flags_[at] & word_flags::kWord) == 0) ++at;
        return at;
    }
    std::size_t skip_word_run(std::size_t at) const {
        // Eight flags at a time: the lowest byte whose word flags are zero is the lowest
        // one marked by (x - 0x01..01) & ~x & 0x80..80 (a borrow only marks bytes above it).
        for (; at + 8 <= size_; at += 8) {
            const std::uint64_t words = eight_flags(at) & kWordBytes;
            const std::uint64_t stops = (words - kLowBits) & ~words & kHighBits;
            if (stops != 0) return at + first_marked_byte(stops);
        }
        while (at < size_ && (flags_[at] & word_flags::kWord) != 0) ++at;
        return at;
    }

private:
    static constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
    static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    static constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7FULL;
    static constexpr std::uint64_t kWordBytes = kLowBits * word_flags::kWord;

    // The flags of characters at to at + 7, the first in the lowest byte.
    std::uint64_t eight_flags(std::size_t at) const { return load_little_endian<std::uint64_t>(flags_ + at); }
    static std::size_t first_marked_byte(std::uint64_t marks) {
        return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
    }

    const std::uint8_t* classes_;
    const std::uint8_t* flags_;
    const std::uint32_t* starts_;
    std::size_t size_;
};

// word_flags::of each class by its number, and no flags for any other byte (kNotCovered).
constexpr std::array<std::uint8_t, 256> make_unit_flags() {
    std::array<std::uint8_t, 256> flags{};
    for (std::size_t i = 0; i < word_flags::kClassFlags.size(); ++i) flags[i] = word_flags::kClassFlags[i];
    return flags;
}
inline constexpr std::array<std::uint8_t, 256> kUnitFlags = make_unit_flags();

// A text decoded once into units, each with its word class and flags and the byte where it
// starts: a covered character (ASCII, or a well-formed two- or three-byte sequence of a
// covered one) is one unit of its class; everything between two covered characters is one
// unit of class kNotCovered. Such a stretch is read as characters not covered, each a byte
// and the continuation bytes after it (no covered character starts with one), so that an
// ideograph is passed over whole and ill-formed bytes are passed over as ICU will see them.
// The segmenter only looks at covered units and at where stretches of them end, so a unit
// per character not covered would tell it nothing more; one for a whole stretch of Chinese
// saves writing and reading a unit per ideograph. The buffers are kept from text to text by
// the owner.
class DecodedText {
public:
    static constexpr std::uint8_t kNotCovered = CoveredWordClasses::kNotCovered;

    // Decodes `text` and returns its number of units.
    std::size_t assign(std::string_view text, const CoveredWordClasses& classes) {
        if (text.size() + 1 > capacity_) {
            // Left uninitialized: every entry read is written first.
            capacity_ = std::max(text.size() + 1, 2 * capacity_);
            classes_.reset(new std::uint8_t[capacity_]);
            flags_.reset(new std::uint8_t[capacity_]);
            starts_.reset(new std::uint32_t[capacity_]);
        }
        const std::size_t size = text.size();
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const auto continues = [&](std::size_t i) { return i < size && (byte(i) & 0xC0) == 0x80; };
        std::size_t count = 0;
        for (std::size_t at = 0; at < size;) {
            const unsigned char lead = byte(at);
            const std::size_t start = at;
            std::uint8_t word_class = kNotCovered;
            if (lead < 0x80) {
                // Eight ASCII bytes at once when they are: one unit each, without the tests
                // for longer forms.
                std::uint64_t eight = 0x80;
                if (at + 8 <= size) std::memcpy(&eight, text.data() + at, 8);
                if ((eight & 0x8080808080808080ULL) == 0) {
                    for (std::size_t i = 0; i < 8; ++i) {
                        const unsigned char ascii = byte(at + i);
                        classes_[count + i] = static_cast<std::uint8_t>(kAsciiByteTables.classes[ascii]);
                        flags_[count + i] = kAsciiByteTables.flags[ascii];
                    }
#if defined(__SSE2__)
                    const __m128i first = _mm_set1_epi32(static_cast<int>(at));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(starts_.get() + count),
                                     _mm_add_epi32(first, _mm_setr_epi32(0, 1, 2, 3)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(starts_.get() + count + 4),
                                     _mm_add_epi32(first, _mm_setr_epi32(4, 5, 6, 7)));
#else
                    for (std::size_t i = 0; i < 8; ++i) starts_[count + i] = static_cast<std::uint32_t>(at + i);
#endif
                    at += 8;
                    count += 8;
                    continue;
                }
                word_class = static_cast<std::uint8_t>(kAsciiByteTables.classes[lead]);
                at += 1;
            } else if (lead >= 0xC2 && lead < 0xE0 && continues(at + 1)) {
                word_class = classes.two_byte[((std::uint32_t{lead} & 0x1F) << 6 | (byte(at + 1) & 0x3F)) -
                                              CoveredWordClasses::kTwoByteFirst];
                at += 2;
                if (word_class != kNotCovered) {
                    // The covered two-byte characters after it (Cyrillic or Greek words),
                    // one unit each, without the tests for other forms.
                    starts_[count] = static_cast<std::uint32_t>(start);
                    classes_[count] = word_class;
                    flags_[count] = kUnitFlags[word_class];
                    ++count;
                    while (size - at >= 2) {
                        const unsigned char next_lead = byte(at);
                        const unsigned char next = byte(at + 1);
                        if (next_lead < 0xC2 || next_lead >= 0xE0 || (next & 0xC0) != 0x80) break;
                        const std::uint8_t next_class =
                            classes.two_byte[((std::uint32_t{next_lead} & 0x1F) << 6 | (next & 0x3F)) -
                                             CoveredWordClasses::kTwoByteFirst];
                        if (next_class == kNotCovered) break;
                        starts_[count] = static_cast<std::uint32_t>(at);
                        classes_[count] = next_class;
                        flags_[count] = kUnitFlags[next_class];
                        ++count;
                        at += 2;
                    }
                    continue;
                }
            } else if (lead >= 0xE0 && lead < 0xF0 && continues(at + 1) && continues(at + 2)) {
                if (!classes.three_byte_lead_not_covered[lead & 0x0F]) {
                    const std::uint32_t code_point = (std::uint32_t{lead} & 0x0F) << 12 |
                                                     (std::uint32_t{byte(at + 1)} & 0x3F) << 6 |
                                                     (byte(at + 2) & 0x3F);
                    // Below U+0800 the sequence is an overlong form, which is ill-formed.
                    if (code_point >= CoveredWordClasses::kThreeByteFirst) {
                        word_class = classes.three_byte[code_point - CoveredWordClasses::kThreeByteFirst];
                    }
                }
                at += 3;
            } else {
                at += 1;
            }
            if (word_class == kNotCovered) {
                at = past_not_covered(text, at, classes);
                // The stretch goes on the unit before when that one is not covered either.
                if (count > 0 && classes_[count - 1] == kNotCovered) continue;
            }
            starts_[count] = static_cast<std::uint32_t>(start);
            classes_[count] = word_class;
            flags_[count] = kUnitFlags[word_class];
            ++count;
        }
        starts_[count] = static_cast<std::uint32_t>(size);
        size_ = count;
        return count;
    }

    std::size_t size() const { return size_; }
    // Units the buffers hold room for, and their release.
    std::size_t capacity() const { return capacity_; }
    void release() {
        classes_.reset();
        flags_.reset();
        starts_.reset();
        capacity_ = 0;
        size_ = 0;
    }
    // Keeps only the first `count` units (count <= size()).
    void keep_first(std::size_t count) { size_ = count; }
    bool covered(std::size_t unit) const { return classes_[unit] != kNotCovered; }
    // The first unit at or after `from` that is not covered, or size(): a search for the
    // byte kNotCovered among the classes, many at a time.
    std::size_t first_not_covered(std::size_t from) const {
        if (from >= size_) return size_;
        const void* found = std::memchr(classes_.get() + from, kNotCovered, size_ - from);
        return found == nullptr ? size_ : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - classes_.get());
    }
    AsciiWordClass word_class(std::size_t unit) const { return static_cast<AsciiWordClass>(classes_[unit]); }
    // Byte offset of a unit in the text (size() gives the text's length).
    std::size_t byte_offset(std::size_t unit) const { return starts_[unit]; }

    // The covered units [begin, end) for the segmenting loop.
    CoveredCharacters characters(std::size_t begin, std::size_t end) const {
        return CoveredCharacters(classes_.get() + begin, flags_.get() + begin, starts_.get() + begin, end - begin);
    }

private:
    // Past the continuation bytes that follow a character not covered, and past the
    // characters after them that are known not to be covered without decoding them: the
    // three-byte sequences of a lead byte that starts no covered character (ideographs),
    // each with the continuation bytes that follow it.
    static std::size_t past_not_covered(std::string_view text, std::size_t at, const CoveredWordClasses& classes) {
        const std::size_t size = text.size();
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        while (true) {
            while (at < size && (byte(at) & 0xC0) == 0x80) ++at;
            if (size - at < 3) return at;
            const unsigned char lead = byte(at);
            if (lead < 0xE0 || lead >= 0xF0 || !classes.three_byte_lead_not_covered[lead & 0x0F] ||
                (byte(at + 1) & 0xC0) != 0x80 || (byte(at + 2) & 0xC0) != 0x80) {
                return at;
            }
            at += 3;
        }
    }

    std::unique_ptr<std::uint8_t[]> classes_;
    std::unique_ptr<std::uint8_t[]> flags_;
    std::unique_ptr<std::uint32_t[]> starts_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Statuses of ICU's word rules: a segment is "no word" (0), a number (100) or letters (200).
inline constexpr std::int32_t kNoWordStatus = 0;
inline constexpr std::int32_t kNumberStatus = 100;
inline constexpr std::int32_t kLettersStatus = 200;

// End of the word that starts at `start` (a letter, digit or underscore): a run of those
// that also continues across a joining middle character.
template <typename Text>
std::size_t word_end(const Text& text, std::size_t start) {
    const std::size_t size = text.size();
    std::size_t end = text.skip_word_run(text.next(start));
    while (end < size) {
        const std::size_t after = text.next(end);
        if (after >= size ||
            !word_flags::joins(text.flags(text.previous(end)), text.flags(end), text.flags(after))) {
            break;
        }
        end = text.skip_word_run(text.next(after));
    }
    return end;
}

// The status of the word [start, end) comes from the last rule that matched: a final letter
// gives 200, a final digit 100; a final underscore takes the status of the character before
// it (letter or underscore 200, digit 100; never a middle character, which only ever joins
// into a letter or digit), and an underscore alone matches no word rule at all.
template <typename Text>
std::int32_t word_status(const Text& text, std::size_t start, std::size_t end) {
    const std::size_t last = text.previous(end);
    const std::uint8_t flags = text.flags(last);
    if (flags & word_flags::kLetter) return kLettersStatus;
    if (flags & word_flags::kDigit) return kNumberStatus;
    if (last == start) return kNoWordStatus;
    return (text.flags(text.previous(last)) & word_flags::kDigit) ? kNumberStatus : kLettersStatus;
}

// End of the segment that starts at `start` with a character that does not continue a word.
template <typename Text>
std::size_t other_segment_end(const Text& text, std::size_t start) {
    const std::size_t size = text.size();
    std::size_t end = text.next(start);
    switch (text.word_class(start)) {
        case AsciiWordClass::CR:
            // CR LF stays together.
            if (end < size && text.word_class(end) == AsciiWordClass::LF) end = text.next(end);
            break;
        case AsciiWordClass::SPACE:
            while (end < size && text.word_class(end) == AsciiWordClass::SPACE) end = text.next(end);
            break;
        default:
            break;
    }
    return end;
}

// Calls emit(start, end, rule_status) for each segment of `text` in order, or with
// words_only for each segment whose status is 100 or more (the others are skipped without
// being measured). Positions are those of `text`.
template <typename Text, typename Emit>
void segment_text(const Text& text, bool words_only, Emit&& emit) {
    const std::size_t size = text.size();
    std::size_t start = 0;
    while (true) {
        if (words_only) start = text.skip_to_word(start);
        if (start >= size) return;
        if (text.flags(start) & word_flags::kWord) {
            const std::size_t end = word_end(text, start);
            const std::int32_t status = word_status(text, start, end);
            if (!words_only || status != kNoWordStatus) emit(start, end, status);
            start = end;
        } else {
            const std::size_t end = other_segment_end(text, start);
            emit(start, end, kNoWordStatus);
            start = end;
        }
    }
}

}  // namespace korvanta::detail
