#include <korvanta/query/query_explanation.hpp>

#include <korvanta/detail/join_terms.hpp>

#include <cstdint>

namespace korvanta::query {
namespace {

std::string index_list(const std::vector<std::size_t>& indices) {
    return "[" + detail::join_indices(std::vector<std::uint64_t>(indices.begin(), indices.end()), ", ") + "]";
}

}  // namespace

std::string to_string(const ClauseExplanation& clause) {
    return "[" + detail::join_terms(clause.analyzed_terms, " ") + "] canonical " +
           index_list(clause.canonical_rules) + " alternatives " + index_list(clause.alternative_rules);
}

std::string to_string(const QueryExplanation& explanation) {
    std::string out;
    for (const ClauseExplanation& clause : explanation.clauses) {
        if (&clause != &explanation.clauses.front()) out += " | ";
        out += to_string(clause);
    }
    return out;
}

}  // namespace korvanta::query
