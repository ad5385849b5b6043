#pragma once

// Helpers for query analysis tests: rules written in the rule-file notation, and a one-line
// rendering of analyzed queries for table rows.

#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/query_explanation.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta::testing {

using query::AnalyzedAlternative;
using query::AnalyzedClause;
using query::AnalyzedQuery;
using query::ClauseOccur;
using query::QueryAnalysisOptions;
using query::RewriteDefinition;
using query::RewriteKind;

// A rule in the rule-file notation: "match -> rewrite" (canonical), "=>" (equivalent) or
// "~>" (expansion), the operator standing between single spaces.
inline RewriteDefinition rule(std::string_view text) {
    const std::vector<std::pair<std::string_view, RewriteKind>> operators = {
        {" -> ", RewriteKind::CANONICAL},
        {" => ", RewriteKind::EQUIVALENT},
        {" ~> ", RewriteKind::EXPANSION},
    };
    for (const auto& [op, kind] : operators) {
        const std::size_t at = text.find(op);
        if (at != std::string_view::npos) {
            return RewriteDefinition{std::string(text.substr(0, at)),
                                     std::string(text.substr(at + op.size())), kind};
        }
    }
    throw std::invalid_argument("test rule without operator: " + std::string(text));
}

inline QueryAnalysisOptions options_of(const std::vector<std::string>& rules, bool deduplicate = true) {
    QueryAnalysisOptions options;
    for (const std::string& text : rules) options.rewrites.push_back(rule(text));
    options.deduplicate_alternatives = deduplicate;
    return options;
}

inline std::string render_terms(const std::vector<std::string>& terms) {
    std::string out = "[";
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) out += ' ';
        out += terms[i];
    }
    return out + "]";
}

// One clause as `+"raw text"=[terms] EQ[alternative] EX[alternative]`; clauses joined by "; ".
inline std::string render_clause(const AnalyzedClause& clause) {
    std::string out;
    if (clause.occur == ClauseOccur::MUST) out += '+';
    if (clause.occur == ClauseOccur::MUST_NOT) out += '-';
    if (clause.quoted) out += '"';
    out += clause.text;
    if (clause.quoted) out += '"';
    out += '=';
    out += render_terms(clause.terms);
    for (const AnalyzedAlternative& alternative : clause.alternatives) {
        switch (alternative.kind) {
            case RewriteKind::CANONICAL: out += " CA"; break;
            case RewriteKind::EQUIVALENT: out += " EQ"; break;
            case RewriteKind::EXPANSION: out += " EX"; break;
        }
        out += render_terms(alternative.terms);
    }
    return out;
}

inline std::string render(const AnalyzedQuery& query) {
    std::string out = "{";
    out += query.text;
    out += "} ";
    for (std::size_t i = 0; i < query.clauses.size(); ++i) {
        if (i > 0) out += "; ";
        out += render_clause(query.clauses[i]);
    }
    return out;
}

// The rendering without the leading "{query text} ", for table rows.
inline std::string render_clauses(const AnalyzedQuery& query) {
    const std::string full = render(query);
    return full.substr(full.find("} ") + 2);
}

// An explanation as its query's rendering, then per clause
// " | [analyzed terms] canonical 3,1 alternatives 4", clauses in order.
inline std::string render(const query::QueryExplanation& explanation) {
    const auto indices = [](const std::vector<std::size_t>& list) {
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out += ',';
            out += std::to_string(list[i]);
        }
        return out;
    };
    std::string out = render(explanation.query);
    for (const query::ClauseExplanation& clause : explanation.clauses) {
        out += " | ";
        out += render_terms(clause.analyzed_terms);
        out += " canonical ";
        out += indices(clause.canonical_rules);
        out += " alternatives ";
        out += indices(clause.alternative_rules);
    }
    return out;
}

}  // namespace korvanta::testing
