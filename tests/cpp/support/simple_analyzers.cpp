/*
 * Two analyzers that fill in the hooks of Analyzer: one cuts at spaces, then lowercases and drops
 * words, the other leaves the cutting to the standard tokenizer and filters nothing.
 */
#include "support/simple_analyzers.hpp"

#include <utility>

namespace korvanta::testing {

SplitLowercaseAnalyzer::SplitLowercaseAnalyzer(std::unordered_set<std::string> dropped)
    : dropped_(std::move(dropped)) {}

std::vector<Token> SplitLowercaseAnalyzer::create_tokens(std::string_view text) const {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) {
            // Offsets count bytes, which match UTF-16 units only in ASCII text. "a  bc" gives
            // a[0,1) at position 0 and bc[3,5) at position 1.
            tokens.push_back(Token{std::string(text.substr(start, i - start)), start, i,
                                   tokens.size(), 1, false});
        }
    }
    return tokens;
}

void SplitLowercaseAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
    std::vector<Token> kept;
    for (Token& token : tokens) {
        for (char& c : token.text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        // Looked up after lowercasing, so an entry with an ASCII capital never matches. Kept
        // tokens are not renumbered: dropping "the" from "the cats" leaves cats at position 1,
        // increment 1.
        if (!dropped_.contains(token.text)) kept.push_back(std::move(token));
    }
    tokens = std::move(kept);
}

std::string SplitLowercaseAnalyzer::normalize_text(std::string_view text) const {
    return std::string(text);
}

TokenizerOnlyAnalyzer::TokenizerOnlyAnalyzer(std::uint64_t max_token_length)
    : tokenizer_(max_token_length) {}

std::vector<Token> TokenizerOnlyAnalyzer::create_tokens(std::string_view text) const {
    return tokenizer_.tokenize(text);
}

std::string TokenizerOnlyAnalyzer::normalize_text(std::string_view text) const {
    return std::string(text);
}

}  // namespace korvanta::testing
