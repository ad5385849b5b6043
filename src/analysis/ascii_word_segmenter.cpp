#include <korvanta/detail/ascii_word_segmenter.hpp>

#include <array>

namespace korvanta::detail {
namespace {

using Class = AsciiWordClass;

// Statuses of ICU's word rules: a segment is "no word" (0), a number (100) or letters (200).
constexpr std::int32_t kNoWord = 0;
constexpr std::int32_t kNumber = 100;
constexpr std::int32_t kLetters = 200;

constexpr std::array<Class, 128> make_class_table() {
    std::array<Class, 128> table{};
    for (auto& entry : table) entry = Class::OTHER;
    table['\r'] = Class::CR;
    table['\n'] = Class::LF;
    table['\v'] = Class::NEWLINE;
    table['\f'] = Class::NEWLINE;
    table[' '] = Class::SPACE;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = Class::LETTER;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = Class::LETTER;
    table['@'] = Class::LETTER;
    for (int c = '0'; c <= '9'; ++c) table[c] = Class::DIGIT;
    table['\''] = Class::SINGLE_QUOTE;
    table['"'] = Class::DOUBLE_QUOTE;
    table['.'] = Class::MID_NUM_LET;
    table[','] = Class::MID_NUM;
    table[';'] = Class::MID_NUM;
    table['_'] = Class::UNDERSCORE;
    return table;
}

constexpr std::array<Class, 128> kClasses = make_class_table();

inline Class class_at(std::string_view text, std::size_t index) {
    return kClasses[static_cast<unsigned char>(text[index]) & 0x7F];
}

constexpr std::array<bool, 128> make_word_table() {
    std::array<bool, 128> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = kClasses[c] == Class::LETTER || kClasses[c] == Class::DIGIT ||
                   kClasses[c] == Class::UNDERSCORE;
    }
    return table;
}

// Letters, digits and underscores: each continues a word that any of them started.
constexpr std::array<bool, 128> kWordBytes = make_word_table();

inline bool word_byte_at(std::string_view text, std::size_t index) {
    return kWordBytes[static_cast<unsigned char>(text[index]) & 0x7F];
}

// A middle character stays inside a word between two letters ("." and "'") or between two
// digits (".", "'", "," and ";").
inline bool joins(Class before, Class middle, Class after) {
    if (before == Class::LETTER && after == Class::LETTER) {
        return middle == Class::MID_NUM_LET || middle == Class::SINGLE_QUOTE;
    }
    if (before == Class::DIGIT && after == Class::DIGIT) {
        return middle == Class::MID_NUM_LET || middle == Class::SINGLE_QUOTE ||
               middle == Class::MID_NUM;
    }
    return false;
}

// A word is a run of letters, digits and underscores that also continues across a joining
// middle character. Its status comes from the last rule that matched: a final letter gives
// 200, a final digit 100; a final underscore takes the status of the character before it
// (letter or underscore 200, digit 100; never a middle character, which only ever joins
// into a letter or digit), and an underscore alone matches no word rule at all.
AsciiWordSegment word_segment(std::string_view text, std::size_t start) {
    const std::size_t size = text.size();
    std::size_t end = start + 1;
    while (true) {
        while (end < size && word_byte_at(text, end)) ++end;
        if (end + 1 >= size ||
            !joins(class_at(text, end - 1), class_at(text, end), class_at(text, end + 1))) {
            break;
        }
        end += 2;
    }
    std::int32_t status = kLetters;
    const Class last = class_at(text, end - 1);
    if (last == Class::DIGIT) {
        status = kNumber;
    } else if (last == Class::UNDERSCORE) {
        if (end - 1 == start) {
            status = kNoWord;
        } else if (class_at(text, end - 2) == Class::DIGIT) {
            status = kNumber;
        }
    }
    return {end, status};
}

}  // namespace

AsciiWordClass ascii_word_class(unsigned char byte) noexcept { return kClasses[byte & 0x7F]; }

AsciiWordSegment next_ascii_word_segment(std::string_view text, std::size_t start) noexcept {
    const std::size_t size = text.size();
    switch (class_at(text, start)) {
        case Class::LETTER:
        case Class::DIGIT:
        case Class::UNDERSCORE:
            return word_segment(text, start);
        case Class::CR:
            // CR LF stays together.
            if (start + 1 < size && class_at(text, start + 1) == Class::LF) return {start + 2, kNoWord};
            return {start + 1, kNoWord};
        case Class::SPACE: {
            std::size_t end = start + 1;
            while (end < size && class_at(text, end) == Class::SPACE) ++end;
            return {end, kNoWord};
        }
        case Class::LF:
        case Class::NEWLINE:
        case Class::SINGLE_QUOTE:
        case Class::DOUBLE_QUOTE:
        case Class::MID_NUM_LET:
        case Class::MID_NUM:
        case Class::OTHER:
            return {start + 1, kNoWord};
    }
    return {start + 1, kNoWord};
}

// Which ASCII characters a rule can continue from, whatever came before them:
// - other characters, LF, VT and FF end every rule (only a combining mark or format
//   character, never ASCII, may follow them inside a segment);
// - a double quote continues only between two Hebrew letters;
// - a space continues only into another space, CR only into LF;
// - "," and ";" continue only into a digit, "." and "'" only into a letter or a digit;
// - letters, digits and underscores continue into words and into the four middle
//   characters above, but never into a space, a line end, a double quote or an other
//   character.
// Every one of them ends at a position where the rules accept, or falls back to an earlier
// one and restarts at itself, so the break after it does not depend on what follows.
bool is_safe_ascii_cut(unsigned char before, unsigned char after) noexcept {
    const Class next = kClasses[after & 0x7F];
    switch (kClasses[before & 0x7F]) {
        case Class::OTHER:
        case Class::LF:
        case Class::NEWLINE:
        case Class::DOUBLE_QUOTE:
            return true;
        case Class::SPACE:
            return next != Class::SPACE;
        case Class::CR:
            return next != Class::LF;
        case Class::MID_NUM:
            return next != Class::DIGIT;
        case Class::MID_NUM_LET:
        case Class::SINGLE_QUOTE:
            return next != Class::LETTER && next != Class::DIGIT;
        case Class::LETTER:
        case Class::DIGIT:
        case Class::UNDERSCORE:
            return next == Class::OTHER || next == Class::SPACE || next == Class::CR ||
                   next == Class::LF || next == Class::NEWLINE || next == Class::DOUBLE_QUOTE;
    }
    return false;
}

}  // namespace korvanta::detail
