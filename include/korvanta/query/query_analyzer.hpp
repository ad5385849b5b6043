#pragma once

// Query analysis: each parsed clause's text runs through the analyzer; the resulting term
// sequence is rewritten by canonical rules (first match wins, repeatedly, at most R times
// for R usable rules) and then gathers alternatives from equivalence and expansion rules.
// Rules match whole term sequences. The analyzer is borrowed and must outlive this object.

#include <korvanta/analyzer.hpp>
#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/query_parser.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

struct QueryExplanation;
// The prepared rules, defined where the analyzer is implemented.
class CompiledRewrites;

class QueryAnalyzer {
public:
    // Analyzes every rule's match and rewrite text once; rules where either side yields
    // no terms are left out of matching (they stay in options()).
    QueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options);
    // The analyzer is kept by reference and must outlive this object, so a temporary one is
    // refused at compile time rather than left dangling.
    QueryAnalyzer(const Analyzer&& analyzer, QueryAnalysisOptions options) = delete;

    const QueryAnalysisOptions& options() const noexcept { return options_; }

    ParsedQuery parse(std::string_view text) const;
    AnalyzedQuery analyze(std::string_view text) const;
    AnalyzedQuery analyze(const ParsedQuery& query) const;

    std::vector<std::string> apply_canonical_rewrites(const std::vector<std::string>& terms) const;
    void append_rewrite_alternatives(AnalyzedClause& clause) const;

    // The result of analyze() together with the rules that made it (query_explanation.hpp).
    QueryExplanation explain(std::string_view text) const;
    QueryExplanation explain(const ParsedQuery& query) const;

private:
    // The shared work of analyze and explain; a null `analyzed_terms`, `fired` or `producers`
    // records nothing, otherwise the clause's terms before rewriting or the rule indices go
    // there.
    AnalyzedClause analyze_clause(const ParsedClause& parsed, std::vector<std::string>* analyzed_terms,
                                  std::vector<std::size_t>* fired, std::vector<std::size_t>* producers) const;

    const Analyzer& analyzer_;
    QueryAnalysisOptions options_;
    QueryParser parser_;
    // The rules prepared once for lookup; immutable, so copies share them.
    std::shared_ptr<const CompiledRewrites> rewrites_;
};

}  // namespace korvanta::query
