#pragma once

// The one rule for positions, shared by the tokenizer, the filters and the analyzer: a
// running sum of the increments that starts at -1, clamped at 0.

#include <korvanta/token.hpp>

#include <vector>

namespace korvanta {

// Sets each position to the running sum of increments (starting at -1), clamped at 0.
void recompute_positions(std::vector<Token>& tokens);

}  // namespace korvanta
