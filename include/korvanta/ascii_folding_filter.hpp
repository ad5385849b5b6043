#pragma once

// Folds every token's text towards ASCII, keyword tokens included.

#include <korvanta/token_filter.hpp>

namespace korvanta {

class AsciiFoldingFilter final : public TokenFilter {
public:
    void apply(std::vector<Token>& tokens) const override;
};

}  // namespace korvanta
