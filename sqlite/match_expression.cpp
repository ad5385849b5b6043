#include "match_expression.hpp"

namespace korvanta::sqlite {

namespace {

// The clause's phrase OR-ed with its alternatives' phrases, in parentheses; empty when the
// clause has no terms.
std::string clause_expression(const query::AnalyzedClause& clause) {
    std::string out = phrase(clause.terms);
    if (out.empty()) return out;
    for (const query::AnalyzedAlternative& alternative : clause.alternatives) {
        const std::string other = phrase(alternative.terms);
        if (!other.empty()) out += " OR " + other;
    }
    return "(" + out + ")";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

std::string quoted_term(std::string_view term) {
    std::string out = "\"";
    out += verbatim_marker;
    for (char c : term) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

std::string phrase(const std::vector<std::string>& terms) {
    std::string out;
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        if (!out.empty()) out += " + ";
        out += quoted_term(term);
    }
    return out;
}

std::string match_expression(const query::AnalyzedQuery& query) {
    std::vector<std::string> must;
    std::vector<std::string> should;
    std::vector<std::string> must_not;
    for (const query::AnalyzedClause& clause : query.clauses) {
        std::string expression = clause_expression(clause);
        if (expression.empty()) continue;
        switch (clause.occur) {
            case query::ClauseOccur::MUST: must.push_back(std::move(expression)); break;
            case query::ClauseOccur::MUST_NOT: must_not.push_back(std::move(expression)); break;
            default: should.push_back(std::move(expression)); break;
        }
    }
    std::string positive = must.empty() ? joined(should, " OR ") : joined(must, " AND ");
    if (positive.empty()) return std::string(match_nothing);
    if (must_not.empty()) return positive;
    return "(" + positive + ") NOT (" + joined(must_not, " OR ") + ")";
}

}  // namespace korvanta::sqlite
