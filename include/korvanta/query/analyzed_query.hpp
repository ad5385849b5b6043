#pragma once

// The results of query analysis: each parsed clause with its analyzed terms after
// canonical rewriting and the alternatives that equivalence and expansion rules add.

#include <korvanta/query/query_parser.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <string>
#include <vector>

namespace korvanta::query {

struct AnalyzedAlternative {
    std::vector<std::string> terms;
    RewriteKind kind = RewriteKind::EQUIVALENT;

    bool operator==(const AnalyzedAlternative&) const = default;
};

struct AnalyzedClause {
    ClauseOccur occur = ClauseOccur::SHOULD;
    std::string text;
    bool quoted = false;
    // Analyzed terms after canonical rewriting; may be empty.
    std::vector<std::string> terms;
    std::vector<AnalyzedAlternative> alternatives;

    bool operator==(const AnalyzedClause&) const = default;
};

struct AnalyzedQuery {
    std::string text;
    std::vector<AnalyzedClause> clauses;

    bool operator==(const AnalyzedQuery&) const = default;
};

// The kind's rule operator and the terms in brackets: "=>[big apple]".
std::string to_string(const AnalyzedAlternative& alternative);
// The clause as parsed, "=", its terms in brackets, then its alternatives:
// "+\"new york\"=[new york] =>[big apple] ~>[nyc]".
std::string to_string(const AnalyzedClause& clause);
// The clauses' forms joined by "; ". The query text is not part of it.
std::string to_string(const AnalyzedQuery& query);

}  // namespace korvanta::query
