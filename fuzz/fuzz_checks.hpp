#pragma once

// What the fuzz targets check about analyzer output, aborting (so the fuzzer keeps the
// input) on the first broken rule, with a line on stderr saying what broke.

#include "support/token_invariants.hpp"

#include <korvanta/analyzer.hpp>
#include <korvanta/token.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::fuzz {

inline void check(bool condition) {
    if (!condition) std::abort();
}

// A violation from the shared invariant checks: "" when there is none.
inline void check(const std::string& violation) {
    if (violation.empty()) return;
    std::fprintf(stderr, "%s\n", violation.c_str());
    std::abort();
}

// The shared invariants of one analysis, the term visitor agreeing with analyze(), and the
// analysis being a function of the text alone.
inline void check_analysis(const Analyzer& analyzer, std::string_view text) {
    const std::vector<Token> tokens = analyzer.analyze(text);
    check(testing::analysis_violation(analyzer, text, tokens));

    std::size_t visited = 0;
    analyzer.for_each_term(text, [&](const TermView& term) {
        check(visited < tokens.size());
        const Token& token = tokens[visited++];
        check(term.text == token.text && term.start_offset == token.start_offset &&
              term.end_offset == token.end_offset && term.position == token.position &&
              term.position_increment == token.position_increment && term.keyword == token.keyword);
    });
    check(visited == tokens.size());
    check(analyzer.analyze(text) == tokens);
}

}  // namespace korvanta::fuzz
