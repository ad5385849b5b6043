/*
 * Renders an analyzed query as text, each level appending the one below: clauses joined by "; ",
 * each with its bracketed terms and then its alternatives.
 */
#include <korvanta/query/analyzed_query.hpp>

namespace korvanta::query {
namespace {

void append_terms(std::string& out, const std::vector<std::string>& terms) {
    out += '[';
    for (const std::string& term : terms) {
        // Compares addresses, not values, so a repeated term still gets its space: a, a gives [a
        // a].
        if (&term != &terms.front()) out += ' ';
        out += term;
    }
    out += ']';
}

}  // namespace

std::string to_string(const AnalyzedAlternative& alternative) {
    std::string out(rewrite_operator(alternative.kind));
    append_terms(out, alternative.terms);
    return out;
}

std::string to_string(const AnalyzedClause& clause) {
    // The part before '=' comes from the ParsedClause overload, so both forms print alike.
    std::string out = to_string(ParsedClause{clause.occur, clause.text, clause.quoted});
    out += '=';
    append_terms(out, clause.terms);
    for (const AnalyzedAlternative& alternative : clause.alternatives) {
        out += ' ';
        out += to_string(alternative);
    }
    return out;
}

std::string to_string(const AnalyzedQuery& query) {
    std::string out;
    for (const AnalyzedClause& clause : query.clauses) {
        // front() is reached only when a clause exists; an empty query yields an empty string.
        if (&clause != &query.clauses.front()) out += "; ";
        out += to_string(clause);
    }
    return out;
}

}  // namespace korvanta::query
