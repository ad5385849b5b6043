#pragma once

// Word segmentation of ASCII text exactly as ICU 72's root-locale word break rules give it:
// the same boundaries and the same rule statuses. Over ASCII those rules reduce to twelve
// character classes and at most one character of look-ahead (a period, apostrophe, comma or
// semicolon stays inside a word only when the character after it continues the word).
// Callers must only hand it bytes below 0x80, and must check first that the linked ICU uses
// these rules (word_rules_guard.hpp).

#include <cstddef>
#include <cstdint>
#include <string_view>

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

struct AsciiWordSegment {
    std::size_t end = 0;       // one past the segment's last byte
    std::int32_t rule_status = 0;  // ICU's status: 0 no word, 100 number, 200 letters
};

// The segment that starts at `start` (a boundary, start < text.size()): where ICU's next
// boundary falls and the rule status it reports there.
AsciiWordSegment next_ascii_word_segment(std::string_view text, std::size_t start) noexcept;

// True when ICU breaks between the ASCII bytes `before` and `after` whatever precedes
// `before` and whatever follows `after`, so that the text on each side of the break
// segments alone exactly as it does inside the whole text.
bool is_safe_ascii_cut(unsigned char before, unsigned char after) noexcept;

}  // namespace korvanta::detail
