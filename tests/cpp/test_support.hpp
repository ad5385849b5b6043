#pragma once

// Shared test helpers: a simple analyzer for query and rule tests, and a one-line token
// renderer that also checks the invariants every complete analysis must keep.

#include <korvanta/analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <gtest/gtest.h>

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

// Renders tokens as "text[start,end)+increment@position" joined by spaces, with "*" after
// keyword tokens, and checks the invariants on the way: offsets inside the text, start
// offsets non-decreasing, positions equal to the clamped running sum of increments.
inline std::string render_tokens(const std::vector<Token>& tokens, std::string_view source) {
    std::string out;
    const std::uint64_t length = utf16_length(source);
    std::int64_t running = -1;
    std::uint64_t previous_start = 0;
    for (const Token& token : tokens) {
        EXPECT_LE(token.start_offset, token.end_offset) << token.text;
        EXPECT_LE(token.end_offset, length) << token.text;
        EXPECT_GE(token.start_offset, previous_start) << token.text;
        previous_start = token.start_offset;
        running += static_cast<std::int64_t>(token.position_increment);
        EXPECT_EQ(token.position, running > 0 ? static_cast<std::uint64_t>(running) : 0u)
            << token.text;
        if (!out.empty()) out += ' ';
        out += token.text + "[" + std::to_string(token.start_offset) + "," +
               std::to_string(token.end_offset) + ")+" +
               std::to_string(token.position_increment) + "@" + std::to_string(token.position);
        if (token.keyword) out += '*';
    }
    return out;
}

// Analyzes, checks that analyze_terms agrees with analyze, and renders the tokens.
inline std::string analyze_rendered(const Analyzer& analyzer, std::string_view text) {
    const std::vector<Token> tokens = analyzer.analyze(text);
    std::vector<std::string> texts;
    for (const Token& token : tokens) texts.push_back(token.text);
    EXPECT_EQ(analyzer.analyze_terms(text), texts);
    return render_tokens(tokens, text);
}

}  // namespace korvanta::testing
