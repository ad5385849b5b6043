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
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanta::query {

struct QueryExplanation;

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
    struct CompiledRewrite {
        std::vector<std::string> analyzed_match_terms;    // never empty
        std::vector<std::string> analyzed_rewrite_terms;  // never empty
        RewriteKind kind;
        std::size_t rule_index;  // position of its definition in options_.rewrites
    };

    static constexpr std::size_t no_rule = static_cast<std::size_t>(-1);

    // Hashes the whole term sequence, term count included, so that lists that differ only
    // in where the terms split (["ab"] and ["a", "b"]) land apart.
    struct TermSequenceHash {
        std::size_t operator()(const std::vector<std::string>& terms) const noexcept;
    };

    // The compiled rules that share one match sequence, as indices into compiled_.
    struct MatchGroup {
        // The first CANONICAL rule whose rewrite differs from the match, or no_rule: a rule
        // whose rewrite equals its match never changes a sequence it matches.
        std::size_t canonical = no_rule;
        // The EQUIVALENT and EXPANSION rules, in rule order.
        std::vector<std::size_t> alternatives;
    };

    // The canonical rule that fires on a sequence, or no_rule.
    std::size_t canonical_rule_for(const std::vector<std::string>& terms) const;

    // The shared work of analyze and explain; a null `fired` or `producers` records nothing,
    // otherwise the rule indices are appended to it.
    AnalyzedClause analyze_clause(const ParsedClause& parsed, std::vector<std::string>* analyzed_terms,
                                  std::vector<std::size_t>* fired, std::vector<std::size_t>* producers) const;
    std::vector<std::string> rewrite_canonically(const std::vector<std::string>& terms,
                                                 std::vector<std::size_t>* fired) const;
    void append_alternatives(AnalyzedClause& clause, std::vector<std::size_t>* producers) const;

    const Analyzer& analyzer_;
    QueryAnalysisOptions options_;
    QueryParser parser_;
    std::vector<CompiledRewrite> compiled_;
    // Lookup by match sequence; gives the same rules, in the same order, as scanning
    // compiled_, without a per-clause cost that grows with the number of rules.
    std::unordered_map<std::vector<std::string>, MatchGroup, TermSequenceHash> groups_by_match_;
    // For each compiled rule, the canonical rule that fires on its rewrite terms (no_rule
    // when none does), so that a chain of canonical rewrites needs no further lookups.
    std::vector<std::size_t> canonical_after_rewrite_;
};

}  // namespace korvanta::query
