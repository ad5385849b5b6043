/*
 * Formats query explanations as one line of text, showing for each clause the analyzed terms, then
 * the canonical and the alternative rule indices, with " | " between clauses. An explanation
 * without clauses gives an empty string.
 */
#include <korvanta/query/query_explanation.hpp>

#include <korvanta/detail/join_terms.hpp>

#include <cstdint>

namespace korvanta::query {
namespace {

void append_indices(std::string& out, const std::vector<std::size_t>& indices) {
    out += '[';
    // The indices are copied into 64-bit integers because the join helper is handed that element
    // type, whatever the width of size_t.
    out += detail::join_indices(std::vector<std::uint64_t>(indices.begin(), indices.end()), ", ");
    out += ']';
}

}  // namespace

std::string to_string(const ClauseExplanation& clause) {
    std::string out = "[";
    out += detail::join_terms(clause.analyzed_terms, " ");
    out += "] canonical ";
    append_indices(out, clause.canonical_rules);
    out += " alternatives ";
    append_indices(out, clause.alternative_rules);
    return out;
}

std::string to_string(const QueryExplanation& explanation) {
    std::string out;
    for (const ClauseExplanation& clause : explanation.clauses) {
        // The first clause is recognized by address, so clauses with equal contents are still
        // separated.
        if (&clause != &explanation.clauses.front()) out += " | ";
        out += to_string(clause);
    }
    return out;
}

}  // namespace korvanta::query
