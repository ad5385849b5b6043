#pragma once

// The terms an analyzer hands to a term visitor, collected as tokens, so that they can be
// compared with what analyze returns.

#include <korvanta/analyzer.hpp>

#include <string_view>
#include <vector>

namespace korvanta::testing {

std::vector<Token> visited_tokens(const Analyzer& analyzer, std::string_view text);

}  // namespace korvanta::testing
