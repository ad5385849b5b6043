#include <korvanta/detail/ascii_word_segmenter.hpp>

namespace korvanta::detail {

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
