/*
 * Applies rewrite rules by scanning them in order, with no lookup structure. The constructor
 * analyzes both sides of each rule once, and queries are then compared with those term lists. Per
 * parsed clause, the text is analyzed, canonical rules replace the terms, and the other rules add
 * alternatives to the outcome. Analyzing and explaining take the same path through the same two
 * methods, explaining only passing lists that collect rule indices.
 */
#include "support/linear_rewrite_reference.hpp"

#include <algorithm>
#include <utility>

namespace korvanta::testing {

LinearRewriteReference::LinearRewriteReference(const Analyzer& analyzer, const query::QueryAnalysisOptions& options)
    : analyzer_(analyzer), deduplicate_(options.deduplicate_alternatives) {
    for (std::size_t index = 0; index < options.rewrites.size(); ++index) {
        const query::RewriteDefinition& definition = options.rewrites[index];
        Rule rule{analyzer.analyze_terms(definition.match), analyzer.analyze_terms(definition.rewrite),
                  definition.kind, index};
        // A rule with a side that analyzes to no terms is dropped. The stored index still counts
        // it, so reported numbers are positions in the options, not in rules_.
        if (!rule.match.empty() && !rule.rewrite.empty()) rules_.push_back(std::move(rule));
    }
}

LinearRewriteReference::Terms LinearRewriteReference::apply_canonical_rewrites(
    const Terms& terms, std::vector<std::size_t>* fired) const {
    Terms current = terms;
    if (current.empty()) return current;
    // The number of kept rules, whatever their kind, caps the passes, so a cycle ends. With just a
    // -> b and b -> a, the term a becomes b, then a again, and the loop stops there.
    for (std::size_t pass = 0; pass < rules_.size(); ++pass) {
        // A rule has to match the whole term list, not part of it. One that would change nothing
        // is passed over, as it would otherwise be found again on each pass and keep later rules
        // with the same match from firing.
        const auto fires = [&current](const Rule& rule) {
            return rule.kind == query::RewriteKind::CANONICAL && rule.match == current &&
                   rule.rewrite != current;
        };
        const auto chosen = std::find_if(rules_.begin(), rules_.end(), fires);
        if (chosen == rules_.end()) break;
        current = chosen->rewrite;
        if (fired != nullptr) fired->push_back(chosen->index);
    }
    return current;
}

void LinearRewriteReference::append_rewrite_alternatives(query::AnalyzedClause& clause,
                                                         std::vector<std::size_t>* producers) const {
    if (clause.terms.empty()) return;
    for (const Rule& rule : rules_) {
        // Matching uses the terms left after canonical rewriting. Alternatives are not matched in
        // turn, so they do not chain.
        if (rule.kind == query::RewriteKind::CANONICAL || rule.match != clause.terms) continue;
        const auto repeats = [&rule](const query::AnalyzedAlternative& existing) {
            return existing.terms == rule.rewrite;
        };
        // The earliest rule wins, and its kind and index are the ones kept: with a => b before a
        // ~> b, only the equivalent b is added. Without deduplication both are.
        if (deduplicate_ && (rule.rewrite == clause.terms ||
                             std::any_of(clause.alternatives.begin(), clause.alternatives.end(), repeats))) {
            continue;
        }
        clause.alternatives.push_back(query::AnalyzedAlternative{rule.rewrite, rule.kind});
        if (producers != nullptr) producers->push_back(rule.index);
    }
}

query::AnalyzedQuery LinearRewriteReference::analyze(std::string_view text) const {
    const query::ParsedQuery parsed = parser_.parse(text);
    query::AnalyzedQuery result{parsed.text, {}};
    for (const query::ParsedClause& parsed_clause : parsed.clauses) {
        query::AnalyzedClause clause{parsed_clause.occur, parsed_clause.text, parsed_clause.quoted,
                                     apply_canonical_rewrites(analyzer_.analyze_terms(parsed_clause.text)),
                                     {}};
        append_rewrite_alternatives(clause);
        result.clauses.push_back(std::move(clause));
    }
    return result;
}

query::QueryExplanation LinearRewriteReference::explain(std::string_view text) const {
    const query::ParsedQuery parsed = parser_.parse(text);
    query::QueryExplanation result{{parsed.text, {}}, {}};
    for (const query::ParsedClause& parsed_clause : parsed.clauses) {
        query::ClauseExplanation& explanation = result.clauses.emplace_back();
        // Kept apart from the clause's terms, which hold the canonical result, so an explanation
        // shows both states.
        explanation.analyzed_terms = analyzer_.analyze_terms(parsed_clause.text);
        query::AnalyzedClause clause{parsed_clause.occur, parsed_clause.text, parsed_clause.quoted,
                                     apply_canonical_rewrites(explanation.analyzed_terms,
                                                              &explanation.canonical_rules),
                                     {}};
        append_rewrite_alternatives(clause, &explanation.alternative_rules);
        result.query.clauses.push_back(std::move(clause));
    }
    return result;
}

}  // namespace korvanta::testing
