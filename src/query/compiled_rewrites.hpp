#pragma once

// The query analyzer's prepared rules: every usable rule analyzed once, grouped by its match
// sequence, with each canonical rule's successor in a chain worked out in advance. Lookups
// give the same rules, in the same order, as scanning the rules linearly, without a
// per-clause cost that grows with the number of rules.

#include <korvanta/analyzer.hpp>
#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanta::query {

class CompiledRewrites {
public:
    using Terms = std::vector<std::string>;

    // Analyzes every rule's match and then its rewrite text; rules where either side yields
    // no terms are left out.
    CompiledRewrites(const Analyzer& analyzer, const QueryAnalysisOptions& options);

    // The first firing canonical rule, again and again, at most once per usable rule. The
    // indices of the rules that fired are appended to `fired` when it is given.
    Terms rewrite_canonically(const Terms& terms, std::vector<std::size_t>* fired) const;
    // Appends the alternatives of the rules matching the clause's terms, skipping repeats
    // when `deduplicate` is set; the producing rules' indices go to `producers` when given.
    void append_alternatives(AnalyzedClause& clause, bool deduplicate, std::vector<std::size_t>* producers) const;

private:
    struct CompiledRewrite {
        Terms analyzed_match_terms;    // never empty
        Terms analyzed_rewrite_terms;  // never empty
        RewriteKind kind;
        std::size_t rule_index;  // position of its definition in the options' rewrites
    };

    static constexpr std::size_t no_rule = static_cast<std::size_t>(-1);

    // Hashes the whole term sequence, term count included, so that lists that differ only
    // in where the terms split (["ab"] and ["a", "b"]) land apart.
    struct TermSequenceHash {
        std::size_t operator()(const Terms& terms) const noexcept;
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
    std::size_t canonical_rule_for(const Terms& terms) const;

    std::vector<CompiledRewrite> compiled_;
    std::unordered_map<Terms, MatchGroup, TermSequenceHash> groups_by_match_;
    // For each compiled rule, the canonical rule that fires on its rewrite terms (no_rule
    // when none does), so that a chain of canonical rewrites needs no further lookups.
    std::vector<std::size_t> canonical_after_rewrite_;
};

}  // namespace korvanta::query
