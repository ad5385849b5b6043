#include "analysis/ascii_word_segmenter.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace korvanta::detail {
namespace {

struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The blocks whose characters may be covered. Their word break classes are letters, digits,
// the middle classes, ExtendNumLet, Newline, Other, and the ones never covered (Extend,
// Format, ZWJ, WSegSpace, MidLetter, Hebrew_Letter, Katakana); the characters of the sets
// the rules name apart from the classes (Han, Hiragana, Ideographic, Extended_Pictographic,
// complex context, Hangul syllables) are left out one by one (has_rule_sets_of_its_own).
constexpr CodePointRange kCoveredBlocks[] = {
    {0x0080, 0x07FF},  // Latin-1 Supplement to NKo: Latin, Greek, Cyrillic, Armenian, Arabic
    {0x1E00, 0x1FFF},  // Latin Extended Additional, Greek Extended
    {0x2000, 0x2BFF},  // General Punctuation to Miscellaneous Symbols and Arrows: currency,
                       // letterlike and mathematical symbols, arrows, box drawing, shapes
    {0x2E00, 0x2E7F},  // Supplemental Punctuation
    {0x3000, 0x303F},  // CJK Symbols and Punctuation
    {0xFF00, 0xFFEF},  // Halfwidth and Fullwidth Forms
};

bool is_punctuation_or_symbol(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// A character the rules name apart from its Word_Break class, or that ICU hands to a
// dictionary: it is never covered, whatever its class.
bool has_rule_sets_of_its_own(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return U_FAILURE(status) || script == USCRIPT_HAN || script == USCRIPT_HIRAGANA ||
           u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ||
           u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC) ||
           u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT ||
           (c >= 0xAC00 && c <= 0xD7A3);
}

// The ASCII class whose every rule the character follows, or kNotCovered:
// - ALetter: "$ALetterPlus" (letters outside the dictionary and complex-context sets) in
//   every rule, as "a";
// - Numeric, MidNumLet, MidNum, ExtendNumLet: their own sets only, as "0", ".", "," and "_"
//   (U+0027 is the only Single_Quote, which the Hebrew rules tell apart from MidNumLet, and
//   no Hebrew letter is covered);
// - Newline: as U+000B;
// - Other punctuation and symbols: in no set but the catch-all ones, as "!" (other Other
//   characters, the no-break space among them, are left to ICU).
std::uint8_t covered_class(UChar32 c) {
    if (has_rule_sets_of_its_own(c)) return CoveredWordClasses::kNotCovered;
    AsciiWordClass word_class;
    switch (u_getIntPropertyValue(c, UCHAR_WORD_BREAK)) {
        case U_WB_ALETTER: word_class = AsciiWordClass::LETTER; break;
        case U_WB_NUMERIC: word_class = AsciiWordClass::DIGIT; break;
        case U_WB_MIDNUMLET: word_class = AsciiWordClass::MID_NUM_LET; break;
        case U_WB_MIDNUM: word_class = AsciiWordClass::MID_NUM; break;
        case U_WB_EXTENDNUMLET: word_class = AsciiWordClass::UNDERSCORE; break;
        case U_WB_NEWLINE: word_class = AsciiWordClass::NEWLINE; break;
        case U_WB_OTHER:
            if (!is_punctuation_or_symbol(c)) return CoveredWordClasses::kNotCovered;
            word_class = AsciiWordClass::OTHER;
            break;
        default: return CoveredWordClasses::kNotCovered;
    }
    return static_cast<std::uint8_t>(word_class);
}

CoveredWordClasses make_covered_word_classes() {
    CoveredWordClasses classes;
    classes.two_byte.fill(CoveredWordClasses::kNotCovered);
    classes.three_byte.fill(CoveredWordClasses::kNotCovered);
    for (const CodePointRange& block : kCoveredBlocks) {
        for (std::uint32_t c = block.first; c <= block.last; ++c) {
            const std::uint8_t word_class = covered_class(static_cast<UChar32>(c));
            if (c < CoveredWordClasses::kTwoByteEnd) {
                classes.two_byte[c - CoveredWordClasses::kTwoByteFirst] = word_class;
            } else {
                classes.three_byte[c - CoveredWordClasses::kThreeByteFirst] = word_class;
            }
        }
    }
    // Below U+0800 a three-byte sequence is overlong, never covered.
    for (std::uint32_t lead = 0; lead < 16; ++lead) {
        bool any_covered = false;
        for (std::uint32_t c = std::max(lead << 12, CoveredWordClasses::kThreeByteFirst); c < (lead + 1) << 12; ++c) {
            any_covered |= classes.three_byte[c - CoveredWordClasses::kThreeByteFirst] != CoveredWordClasses::kNotCovered;
        }
        classes.three_byte_lead_not_covered[lead] = !any_covered;
    }
    return classes;
}

}  // namespace

const CoveredWordClasses& covered_word_classes() {
    static const CoveredWordClasses classes = make_covered_word_classes();
    return classes;
}

AsciiWordClass ascii_word_class(unsigned char byte) noexcept {
    return kAsciiByteTables.classes[byte & 0x7F];
}

// Which characters a rule can continue from, whatever came before them:
// - other characters, line ends and double quotes end every rule (only a combining mark or
//   format character, never one of these classes, may follow them inside a segment; a
//   double quote continues only between two Hebrew letters);
// - a space continues only into another space, CR only into LF;
// - "," and ";" continue only into a digit, "." and "'" only into a letter or a digit;
// - letters, digits and underscores continue into words and into the four middle
//   characters above, but never into a space, a line end, a double quote or an other
//   character.
// Every one of them ends at a position where the rules accept, or falls back to an earlier
// one and restarts at itself, so the break after it does not depend on what follows.
bool is_safe_cut(AsciiWordClass before, AsciiWordClass after) noexcept {
    using Class = AsciiWordClass;
    switch (before) {
        case Class::OTHER:
        case Class::LF:
        case Class::NEWLINE:
        case Class::DOUBLE_QUOTE:
            return true;
        case Class::SPACE:
            return after != Class::SPACE;
        case Class::CR:
            return after != Class::LF;
        case Class::MID_NUM:
            return after != Class::DIGIT;
        case Class::MID_NUM_LET:
        case Class::SINGLE_QUOTE:
            return after != Class::LETTER && after != Class::DIGIT;
        case Class::LETTER:
        case Class::DIGIT:
        case Class::UNDERSCORE:
            return after == Class::OTHER || after == Class::SPACE || after == Class::CR ||
                   after == Class::LF || after == Class::NEWLINE || after == Class::DOUBLE_QUOTE;
    }
    return false;
}

bool is_safe_ascii_cut(unsigned char before, unsigned char after) noexcept {
    return is_safe_cut(ascii_word_class(before), ascii_word_class(after));
}

}  // namespace korvanta::detail
