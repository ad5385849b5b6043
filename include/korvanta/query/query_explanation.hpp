#pragma once

// Why a query was analyzed the way it was: for each clause, the rules that rewrote its terms
// canonically, in the order they fired, and the rule behind each of its alternatives. Rules
// are named by their index in the query analyzer's options().rewrites, so a caller that
// loaded them with their sources can say where each was written.

#include <korvanta/query/query_analyzer.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace korvanta::query {

struct ClauseExplanation {
    // The clause text's analyzed terms, before any canonical rule fired.
    std::vector<std::string> analyzed_terms;
    // The canonical rules that fired, in chain order; a rule fires again in a cycle.
    std::vector<std::size_t> canonical_rules;
    // For each of the clause's alternatives, in order, the rule that produced it.
    std::vector<std::size_t> alternative_rules;

    bool operator==(const ClauseExplanation&) const = default;
};

struct QueryExplanation {
    // Equal to what analyze() returns for the same query.
    AnalyzedQuery query;
    // One per clause of `query`, in the same order.
    std::vector<ClauseExplanation> clauses;

    bool operator==(const QueryExplanation&) const = default;
};

// "[new york] canonical [0, 1] alternatives [2]": the terms before canonical rewriting, then
// the rule indices.
std::string to_string(const ClauseExplanation& clause);
// The clauses' explanations joined by " | "; the analyzed query has its own form.
std::string to_string(const QueryExplanation& explanation);

}  // namespace korvanta::query
