#pragma once

// Replaces the text of every non-keyword token by its Porter stem.

#include <korvanta/token_filter.hpp>

namespace korvanta {

class PorterStemFilter final : public TokenFilter {
public:
    void apply(std::vector<Token>& tokens) const override;
};

}  // namespace korvanta
