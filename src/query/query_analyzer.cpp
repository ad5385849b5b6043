/*
 * Takes query text through parsing, term analysis and rewriting, giving one analyzed clause per
 * parsed clause in the same order. Plain analysis and explanation share a single clause routine,
 * so they run the same steps; explanation merely passes places to record the intermediate terms
 * and the rules involved. The rewrite rules are compiled once, at construction, and reused for
 * every query.
 */
#include <korvanta/query/query_analyzer.hpp>

#include <korvanta/query/query_explanation.hpp>

#include "compiled_rewrites.hpp"

#include <utility>

namespace korvanta::query {

// The rewrites are compiled from the analyzer_ and options_ members, not from the parameters, as
// options has been moved from by then. Members are initialized in declaration order, so both must
// be declared before rewrites_.
QueryAnalyzer::QueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options)
    : analyzer_(analyzer),
      options_(std::move(options)),
      rewrites_(std::make_shared<const CompiledRewrites>(analyzer_, options_)) {}

ParsedQuery QueryAnalyzer::parse(std::string_view text) const {
    return parser_.parse(text);
}

AnalyzedQuery QueryAnalyzer::analyze(std::string_view text) const {
    return analyze(parser_.parse(text));
}

AnalyzedQuery QueryAnalyzer::analyze(const ParsedQuery& query) const {
    AnalyzedQuery result;
    result.text = query.text;
    result.clauses.reserve(query.clauses.size());
    for (const ParsedClause& parsed : query.clauses) {
        // Null pointers mean that nobody wants the trace; the clause itself is built the same way.
        result.clauses.push_back(analyze_clause(parsed, nullptr, nullptr, nullptr));
    }
    return result;
}

QueryExplanation QueryAnalyzer::explain(std::string_view text) const {
    return explain(parser_.parse(text));
}

QueryExplanation QueryAnalyzer::explain(const ParsedQuery& query) const {
    QueryExplanation result;
    result.query.text = query.text;
    result.query.clauses.reserve(query.clauses.size());
    result.clauses.reserve(query.clauses.size());
    for (const ParsedClause& parsed : query.clauses) {
        // One explanation is added per clause, so index i means the same clause in both lists;
        // plan_match depends on that pairing.
        ClauseExplanation& explanation = result.clauses.emplace_back();
        result.query.clauses.push_back(analyze_clause(parsed, &explanation.analyzed_terms,
                                                      &explanation.canonical_rules,
                                                      &explanation.alternative_rules));
    }
    return result;
}

AnalyzedClause QueryAnalyzer::analyze_clause(const ParsedClause& parsed,
                                             std::vector<std::string>* analyzed_terms,
                                             std::vector<std::size_t>* fired,
                                             std::vector<std::size_t>* producers) const {
    AnalyzedClause clause;
    clause.occur = parsed.occur;
    clause.text = parsed.text;
    clause.quoted = parsed.quoted;
    // Quoting does not change analysis: the whole clause text is one term sequence.
    std::vector<std::string> terms = analyzer_.analyze_terms(parsed.text);
    // Copied before any rewriting, so the explanation shows what the analyzer itself returned.
    if (analyzed_terms != nullptr) *analyzed_terms = terms;
    // Canonical rewriting has to come first, because the alternatives are appended to a clause
    // that already holds its final terms.
    clause.terms = rewrites_->rewrite_canonically(terms, fired);
    // Alternatives match the canonical form, so rules need only be written against it.
    rewrites_->append_alternatives(clause, options_.deduplicate_alternatives, producers);
    return clause;
}

// Runs just the canonical step on terms that are already analyzed, without reporting which rules
// fired.
std::vector<std::string> QueryAnalyzer::apply_canonical_rewrites(
    const std::vector<std::string>& terms) const {
    return rewrites_->rewrite_canonically(terms, nullptr);
}

// Does not canonicalize the clause first, as analyze_clause does; a caller wanting the same result
// must set its terms from apply_canonical_rewrites beforehand.
void QueryAnalyzer::append_rewrite_alternatives(AnalyzedClause& clause) const {
    rewrites_->append_alternatives(clause, options_.deduplicate_alternatives, nullptr);
}

}  // namespace korvanta::query
