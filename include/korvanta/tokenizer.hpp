#pragma once

// Turns one UTF-8 text into the initial token list.

#include <korvanta/token.hpp>

#include <string_view>
#include <vector>

namespace korvanta {

class Tokenizer {
public:
    virtual ~Tokenizer() = default;
    virtual std::vector<Token> tokenize(std::string_view text) const = 0;
};

}  // namespace korvanta
