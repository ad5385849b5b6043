#pragma once

// The query rewrite semantics written out as plain linear scans over the rules: the
// reference that the query analyzer's lookup structures are checked against in tests and
// timed against in benchmarks. Its operations carry the query analyzer's names, so that
// code written for one takes the other.

#include <korvanta/analyzer.hpp>
#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/query_explanation.hpp>
#include <korvanta/query/query_parser.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

class LinearRewriteReference {
public:
    using Terms = std::vector<std::string>;

    // The analyzer is borrowed and must outlive the reference.
    LinearRewriteReference(const Analyzer& analyzer, const query::QueryAnalysisOptions& options);

    // First firing canonical rule in rule order, again and again, at most once per rule. The
    // indices of the rules that fired, or that produced an alternative, are appended to
    // `fired` and `producers` when given.
    Terms apply_canonical_rewrites(const Terms& terms, std::vector<std::size_t>* fired = nullptr) const;
    void append_rewrite_alternatives(query::AnalyzedClause& clause,
                                     std::vector<std::size_t>* producers = nullptr) const;
    query::AnalyzedQuery analyze(std::string_view text) const;
    // Which rules fired, found by the same scans.
    query::QueryExplanation explain(std::string_view text) const;

private:
    struct Rule {
        Terms match;
        Terms rewrite;
        query::RewriteKind kind;
        std::size_t index;  // position in the options' rewrites
    };
    const Analyzer& analyzer_;
    bool deduplicate_;
    query::QueryParser parser_;
    std::vector<Rule> rules_;
};

}  // namespace korvanta::testing
