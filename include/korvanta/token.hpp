#pragma once

// The record that every tokenizer, filter and analyzer passes along.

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
};

using TokenList = std::vector<Token>;

}  // namespace korvanta
