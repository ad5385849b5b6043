#pragma once

// What a query becomes in a full-text engine, and why: one record that both the engine's query
// text and its explanation are read from, so the two cannot drift apart.
//
// The engine text is an FTS5 MATCH expression over a table whose tokenizer is korvanta's.
// Every term goes into it as its own quoted string that starts with verbatim_term_marker, and
// the tokenizer passes such a string through unchanged instead of analyzing it again: analysis
// is not idempotent (Porter stems "abuse" to "abus" and "abus" to "abu"), so terms that are
// already analyzed must reach the index as they are. A clause is the phrase of its terms
// ("=new" + "=york"), OR-ed with the phrases of its alternatives. Must clauses are joined with
// AND; without any, the should clauses are OR-ed; must-not clauses are taken away with NOT. A
// clause without terms is left out. Nothing from the query's text reaches the expression
// except inside a quoted string (quotes doubled), so no query text can change its structure.

#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/query_explanation.hpp>
#include <korvanta/query/rewrite_source.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

// What starts a quoted string that the tokenizer takes as one term, unchanged.
inline constexpr std::string_view verbatim_term_marker = "=";

// An expression that matches no row: a verbatim string without a term is an empty phrase.
inline constexpr std::string_view match_nothing_expression = "\"=\"";

// One way a clause matches: its own terms, or one of its alternatives.
struct MatchBranch {
    std::int64_t alternative = -1;  // -1 for the clause's own terms, else the alternative's index
    RewriteKind kind = RewriteKind::CANONICAL;  // the alternative's kind; CANONICAL for the terms
    std::vector<std::string> terms;
    std::int64_t rule = -1;  // the rule that made the alternative, when known; -1 otherwise
    std::string rule_file;   // where that rule was written, when its source is known
    std::size_t rule_line = 0;
    std::string phrase;  // the engine text of the terms; empty when there are none

    bool operator==(const MatchBranch&) const = default;
};

struct MatchClause {
    ClauseOccur occur = ClauseOccur::SHOULD;
    std::string text;
    bool quoted = false;
    std::vector<std::size_t> canonical_rules;  // the canonical rules that fired, when known
    std::vector<MatchBranch> branches;         // the terms first, then each alternative
    std::string expression;  // the branches' phrases OR-ed, in parentheses; empty without terms

    bool operator==(const MatchClause&) const = default;
};

struct MatchPlan {
    std::string query;
    std::vector<MatchClause> clauses;
    std::string expression;  // the text handed to the engine

    bool operator==(const MatchPlan&) const = default;
};

// The term as a quoted verbatim string: "=term", with any double quote doubled.
std::string quoted_term(std::string_view term);

// The phrase of the terms, or an empty string for no terms. Empty terms are left out.
std::string phrase(const std::vector<std::string>& terms);

// The plan of an analyzed query; no rule is known.
MatchPlan plan_match(const AnalyzedQuery& query);

// The plan of an explained query, each alternative with its rule and, for a rule that
// `sources` holds (by the same index as the analyzer's rules), where it was written.
MatchPlan plan_match(const QueryExplanation& explanation, const std::vector<LocatedRewrite>& sources = {});

// One line per clause, "+clause text: (expression)", then each branch indented with its rule,
// then "match: EXPRESSION".
std::string to_string(const MatchPlan& plan);

}  // namespace korvanta::query
