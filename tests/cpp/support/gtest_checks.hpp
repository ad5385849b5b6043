#pragma once

// GoogleTest glue for the shared helpers: token lists checked and rendered in one line, and
// failure output in the library's text forms.

#include "support/token_invariants.hpp"

#include <korvanta/analyzer.hpp>
#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/query_explanation.hpp>
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/token.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// The tokens' text form, after checking the invariants against the source text: every
// example row that compares a rendering doubles as an invariant test.
inline std::string checked_to_string(const std::vector<Token>& tokens, std::string_view source) {
    EXPECT_EQ(token_invariant_violation(tokens, source), "") << "source: " << source;
    return to_string(tokens);
}

// Analyzes, checks the invariants and the agreement of the other analysis operations, and
// returns the tokens' text form.
inline std::string analyze_checked(const Analyzer& analyzer, std::string_view text) {
    const std::vector<Token> tokens = analyzer.analyze(text);
    EXPECT_EQ(analysis_violation(analyzer, text, tokens), "") << "text: " << text;
    return to_string(tokens);
}

}  // namespace korvanta::testing

// GoogleTest finds these by argument-dependent lookup and prints the text forms.
namespace korvanta {
inline void PrintTo(const Token& token, std::ostream* out) { *out << to_string(token); }
}  // namespace korvanta

namespace korvanta::query {
inline void PrintTo(const ParsedClause& clause, std::ostream* out) { *out << to_string(clause); }
inline void PrintTo(const ParsedQuery& query, std::ostream* out) { *out << to_string(query); }
inline void PrintTo(const RewriteDefinition& rule, std::ostream* out) { *out << to_string(rule); }
inline void PrintTo(const AnalyzedAlternative& alternative, std::ostream* out) {
    *out << to_string(alternative);
}
inline void PrintTo(const AnalyzedClause& clause, std::ostream* out) { *out << to_string(clause); }
inline void PrintTo(const AnalyzedQuery& query, std::ostream* out) { *out << to_string(query); }
inline void PrintTo(const RewriteValidationIssue& issue, std::ostream* out) { *out << to_string(issue); }
inline void PrintTo(const ValidatedRewrite& rewrite, std::ostream* out) { *out << to_string(rewrite); }
inline void PrintTo(const QueryExplanation& explanation, std::ostream* out) {
    *out << to_string(explanation.query) << " | " << to_string(explanation);
}
}  // namespace korvanta::query
