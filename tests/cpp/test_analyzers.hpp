#pragma once

// Small deterministic analyzers for tests and benchmarks, free of GoogleTest so that the
// benchmark programs can use them too.

#include <korvanta/analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvanta::testing {

// Lowercases ASCII and splits on ASCII spaces only; words in `dropped` yield no token
// (as stop words would, leaving no position gap). Deterministic, so rule semantics can be
// tested without the English chain.
class SplitLowercaseAnalyzer final : public Analyzer {
public:
    explicit SplitLowercaseAnalyzer(std::unordered_set<std::string> dropped = {})
        : dropped_(std::move(dropped)) {}

protected:
    std::vector<Token> create_tokens(std::string_view text) const override {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') ++i;
            const std::size_t start = i;
            while (i < text.size() && text[i] != ' ') ++i;
            if (i > start) {
                tokens.push_back(Token{std::string(text.substr(start, i - start)), start, i,
                                       tokens.size(), 1, false});
            }
        }
        return tokens;
    }
    void apply_token_filters(std::vector<Token>& tokens) const override {
        std::vector<Token> kept;
        for (Token& token : tokens) {
            for (char& c : token.text) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            if (!dropped_.contains(token.text)) kept.push_back(std::move(token));
        }
        tokens = std::move(kept);
    }
    std::string normalize_text(std::string_view text) const override { return std::string(text); }

private:
    std::unordered_set<std::string> dropped_;
};

// An analyzer whose only hook of substance is the standard tokenizer.
class TokenizerOnlyAnalyzer final : public Analyzer {
public:
    explicit TokenizerOnlyAnalyzer(std::uint64_t max_token_length = 255)
        : tokenizer_(max_token_length) {}

protected:
    std::vector<Token> create_tokens(std::string_view text) const override {
        return tokenizer_.tokenize(text);
    }
    void apply_token_filters(std::vector<Token>&) const override {}
    std::string normalize_text(std::string_view text) const override { return std::string(text); }

private:
    StandardTokenizer tokenizer_;
};

// Number of UTF-16 code units of well-formed UTF-8 text.
inline std::uint64_t utf16_length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace korvanta::testing
