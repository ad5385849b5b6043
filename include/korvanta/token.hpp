#pragma once

// The record that every tokenizer, filter and analyzer passes along, and its one text form.

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta {

struct Token {
    // Term text as the latest analysis step left it (not necessarily the source slice).
    std::string text;
    // Source span in UTF-16 code units of the text that reached the tokenizer.
    std::uint64_t start_offset = 0;
    std::uint64_t end_offset = 0;
    // Zero-based position in the token stream, derived from the increments.
    std::uint64_t position = 0;
    // Positions from the previous token: 1 adjacent, more across removed tokens, 0 stacked.
    std::uint64_t position_increment = 1;
    // Keyword tokens escape stemming.
    bool keyword = false;

    bool operator==(const Token&) const = default;
};

// "text[start,end)+increment@position", with "*" after a keyword token: "cat[4,8)+2@1".
std::string to_string(const Token& token);
// The tokens' forms joined by single spaces; empty for no tokens.
std::string to_string(const std::vector<Token>& tokens);

}  // namespace korvanta
