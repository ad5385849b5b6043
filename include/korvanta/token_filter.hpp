#pragma once

// Rewrites a token list in place: texts, position fields, or whole tokens dropped.
// Filters never change offsets.

#include <korvanta/token.hpp>

#include <vector>

namespace korvanta {

class TokenFilter {
public:
    virtual ~TokenFilter() = default;
    virtual void apply(std::vector<Token>& tokens) const = 0;
};

}  // namespace korvanta
