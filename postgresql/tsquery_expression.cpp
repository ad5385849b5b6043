/*
 * Builds the tsquery text from the inside out: terms are quoted, joined into phrases, OR-ed with
 * the clause's alternatives, and the clauses are then sorted into three lists that are joined with
 * the tsquery operators. An empty string from a phrase or a clause means there is nothing to
 * match, and the caller leaves it out rather than write an operator without an operand. The
 * analyzer is used only to find the distances between a clause's terms.
 */
#include "tsquery_expression.hpp"

namespace korvanta::postgresql {

namespace {

// The analyzer's distances between the clause's terms when the terms are the analysis of the
// clause's text (no canonical rule replaced them); none, so adjacent, otherwise.
std::vector<std::uint64_t> clause_distances(const query::AnalyzedClause& clause, const Analyzer& analyzer) {
    // The clause's terms are bare strings without positions, so its text is analyzed again to get
    // them. Positions 0 and 2 give the distances {1, 2}; the first entry is never written, as no
    // operator stands before the first term.
    const std::vector<Token> tokens = analyzer.analyze(clause.text);
    if (tokens.size() != clause.terms.size()) return {};
    std::vector<std::uint64_t> distances(tokens.size(), 1);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].text != clause.terms[i]) return {};
        if (i > 0) distances[i] = tokens[i].position - tokens[i - 1].position;
    }
    return distances;
}

std::string clause_expression(const query::AnalyzedClause& clause, const Analyzer& analyzer) {
    std::string out = phrase(clause.terms, clause_distances(clause, analyzer));
    // Without terms of its own the clause is dropped together with its alternatives.
    if (out.empty()) return out;
    for (const query::AnalyzedAlternative& alternative : clause.alternatives) {
        const std::string other = phrase(alternative.terms);
        if (!other.empty()) out += " | " + other;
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

std::string quoted_lexeme(std::string_view term) {
    std::string out = "'";
    for (char c : term) {
        if (c == '\'' || c == '\\') out += c == '\'' ? '\'' : '\\';
        out += c;
    }
    out += '\'';
    return out;
}

std::string phrase(const std::vector<std::string>& terms, const std::vector<std::uint64_t>& distances) {
    std::string out;
    // Distance from the last term written; an empty term (none come from the analyzer) adds its
    // own distance to the next one's.
    std::uint64_t distance = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        // Skipped terms pass their distance on: terms {a, empty, c} with distances {1, 1, 2} reach
        // c with 1 + 2 = 3 and give 'a' <3> 'c'.
        distance += i < distances.size() ? distances[i] : 1;
        if (terms[i].empty()) continue;
        if (!out.empty()) out += distance == 1 ? std::string(" <-> ") : " <" + std::to_string(distance) + "> ";
        out += quoted_lexeme(terms[i]);
        distance = 0;
        ++written;
    }
    return written > 1 ? "(" + out + ")" : out;
}

std::string tsquery_expression(const query::AnalyzedQuery& query, const Analyzer& analyzer) {
    std::vector<std::string> must;
    std::vector<std::string> should;
    std::vector<std::string> must_not;
    for (const query::AnalyzedClause& clause : query.clauses) {
        std::string expression = clause_expression(clause, analyzer);
        if (expression.empty()) continue;
        switch (clause.occur) {
            case query::ClauseOccur::MUST: must.push_back(std::move(expression)); break;
            case query::ClauseOccur::MUST_NOT: must_not.push_back(std::move(expression)); break;
            default: should.push_back(std::move(expression)); break;
        }
    }
    // Once there is a must clause, the should clauses are optional for a match and stay out of the
    // text.
    std::string positive = must.empty() ? joined(should, " | ") : joined(must, " & ");
    if (positive.empty()) return {};
    if (must_not.empty()) return positive;
    // Both pairs of parentheses are needed because & binds tighter than | and ! tighter still: in
    // a | b & !c, the exclusion would apply to b alone.
    return "(" + positive + ") & !(" + joined(must_not, " | ") + ")";
}

}  // namespace korvanta::postgresql
