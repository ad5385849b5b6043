/*
 * Renders parsed queries back into query syntax, with marker, quotes and text for each clause and
 * one space between clauses. Clauses produced by the parser read back as the same clauses, since
 * their quoted text never contains a quote.
 */
#include <korvanta/query/query_parser.hpp>

namespace korvanta::query {

std::string to_string(ClauseOccur occur) {
    switch (occur) {
        case ClauseOccur::SHOULD: return "SHOULD";
        case ClauseOccur::MUST: return "MUST";
        case ClauseOccur::MUST_NOT: return "MUST_NOT";
    }
    // Reached only by a value outside the three enumerators, which is shown as its number.
    return "ClauseOccur(" + std::to_string(static_cast<std::int32_t>(occur)) + ")";
}

std::string to_string(const ParsedClause& clause) {
    std::string out;
    switch (clause.occur) {
        case ClauseOccur::SHOULD: break;
        case ClauseOccur::MUST: out += '+'; break;
        case ClauseOccur::MUST_NOT: out += '-'; break;
    }
    if (clause.quoted) out += '"';
    out += clause.text;
    if (clause.quoted) out += '"';
    return out;
}

std::string to_string(const ParsedQuery& query) {
    std::string out;
    for (const ParsedClause& clause : query.clauses) {
        // Comparing addresses finds the first clause even when a later one has equal contents.
        if (&clause != &query.clauses.front()) out += ' ';
        out += to_string(clause);
    }
    return out;
}

}  // namespace korvanta::query
