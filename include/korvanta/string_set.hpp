#pragma once

// The set of UTF-8 words that the stop filter, the keyword marker and the English analyzer's
// options hold: exact byte strings, no normalization of their own.

#include <string>
#include <unordered_set>

namespace korvanta {

using StringSet = std::unordered_set<std::string>;

}  // namespace korvanta
