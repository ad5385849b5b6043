#include "compiled_rewrites.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace korvanta::query {

std::size_t CompiledRewrites::TermSequenceHash::operator()(const Terms& terms) const noexcept {
    // Mixing each term's hash into a seed that starts at the count makes the result depend
    // on the order and the boundaries of the terms, not only on their bytes.
    std::size_t seed = terms.size();
    for (const std::string& term : terms) {
        seed ^= std::hash<std::string_view>{}(term) + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) +
                (seed << 6) + (seed >> 2);
    }
    return seed;
}

CompiledRewrites::CompiledRewrites(const Analyzer& analyzer, const QueryAnalysisOptions& options) {
    compiled_.reserve(options.rewrites.size());
    for (std::size_t rule_index = 0; rule_index < options.rewrites.size(); ++rule_index) {
        const RewriteDefinition& definition = options.rewrites[rule_index];
        // Match first, then rewrite: the validator analyzes rules in the same order, and an
        // analyzer error surfaces for the same rule side in both.
        std::vector<std::string> match_terms = analyzer.analyze_terms(definition.match);
        std::vector<std::string> rewrite_terms = analyzer.analyze_terms(definition.rewrite);
        if (match_terms.empty() || rewrite_terms.empty()) continue;
        compiled_.push_back(
            CompiledRewrite{std::move(match_terms), std::move(rewrite_terms), definition.kind, rule_index});
    }

    // Groups are filled in rule order, so each keeps the order a linear scan would see. A
    // group is only consulted for a sequence equal to its match, so "rewrite differs from the
    // current sequence" is decided here once as "rewrite differs from the match".
    for (std::size_t index = 0; index < compiled_.size(); ++index) {
        const CompiledRewrite& rule = compiled_[index];
        MatchGroup& group = groups_by_match_[rule.analyzed_match_terms];
        if (rule.kind != RewriteKind::CANONICAL) {
            group.alternatives.push_back(index);
        } else if (group.canonical == no_rule &&
                   rule.analyzed_rewrite_terms != rule.analyzed_match_terms) {
            group.canonical = index;
        }
    }

    canonical_after_rewrite_.assign(compiled_.size(), no_rule);
    for (std::size_t index = 0; index < compiled_.size(); ++index) {
        if (compiled_[index].kind == RewriteKind::CANONICAL) {
            canonical_after_rewrite_[index] =
                canonical_rule_for(compiled_[index].analyzed_rewrite_terms);
        }
    }
}

std::size_t CompiledRewrites::canonical_rule_for(const Terms& terms) const {
    const auto found = groups_by_match_.find(terms);
    return found == groups_by_match_.end() ? no_rule : found->second.canonical;
}

CompiledRewrites::Terms CompiledRewrites::rewrite_canonically(const Terms& terms, std::vector<std::size_t>* fired) const {
    if (terms.empty() || compiled_.empty()) return terms;

    // The pass limit counts every compiled rule, of all kinds; it is what ends a cycle of
    // canonical rules, so a cycle stops wherever the R-th rewrite leaves it.
    const std::size_t pass_limit = compiled_.size();
    std::size_t last_applied = no_rule;
    std::size_t next = canonical_rule_for(terms);
    for (std::size_t pass = 0; pass < pass_limit && next != no_rule; ++pass) {
        last_applied = next;
        if (fired != nullptr) fired->push_back(compiled_[next].rule_index);
        next = canonical_after_rewrite_[next];
    }
    return last_applied == no_rule ? terms : compiled_[last_applied].analyzed_rewrite_terms;
}

void CompiledRewrites::append_alternatives(AnalyzedClause& clause, bool deduplicate,
                                           std::vector<std::size_t>* producers) const {
    if (clause.terms.empty()) return;
    const auto found = groups_by_match_.find(clause.terms);
    if (found == groups_by_match_.end()) return;

    for (const std::size_t index : found->second.alternatives) {
        const CompiledRewrite& rule = compiled_[index];
        if (deduplicate) {
            // Alternatives the clause held before this call count as well as new ones.
            const auto repeats = [&rule](const AnalyzedAlternative& existing) {
                return existing.terms == rule.analyzed_rewrite_terms;
            };
            if (rule.analyzed_rewrite_terms == clause.terms ||
                std::any_of(clause.alternatives.begin(), clause.alternatives.end(), repeats)) {
                continue;
            }
        }
        clause.alternatives.push_back(AnalyzedAlternative{rule.analyzed_rewrite_terms, rule.kind});
        if (producers != nullptr) producers->push_back(rule.rule_index);
    }
}

}  // namespace korvanta::query
