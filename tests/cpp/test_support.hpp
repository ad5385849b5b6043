#pragma once

// Shared test helpers: the simple analyzers of test_analyzers.hpp, and a one-line token
// renderer that also checks the invariants every complete analysis must keep.

#include "test_analyzers.hpp"

#include <korvanta/analyzer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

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
