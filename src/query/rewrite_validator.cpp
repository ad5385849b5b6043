/*
 * Analyzes both sides of each rewrite rule and collects issues about rules that are empty, without
 * effect, contradictory, circular or redundant. A `Validation` object holds the result while its
 * checks run in sequence: the per-rule pass fills `rewrites`, and the later passes read the
 * analyzed terms from there. Canonical rules are grouped by match terms, and the groups that agree
 * on a target become a graph that is searched for rings. The other kinds are grouped by their
 * whole term pair to find duplicates. The order of the passes also fixes the order of the issues.
 */
#include <korvanta/query/rewrite_validator.hpp>

#include <korvanta/detail/join_terms.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvanta::query {
namespace {

using Terms = std::vector<std::string>;
using RuleIndices = std::vector<std::uint64_t>;

// Separator bytes of the grouping keys; terms that contain none of them give keys that are
// equal exactly when the term lists are.
constexpr char term_separator = '\x1F';
constexpr char side_separator = '\x1E';
constexpr char kind_separator = '\x1D';

// The separator goes before each term, not between terms, so an empty list gives an empty key
// while a list holding one empty term does not. It also keeps {"a", "b"} apart from {"ab"}.
std::string term_key(const Terms& terms) {
    std::string key;
    for (const std::string& term : terms) {
        key += term_separator;
        key += term;
    }
    return key;
}

// The side separator marks where the match ends: without it, "a b" to "c" and "a" to "b c" would
// share a key.
std::string pair_key(const ValidatedRewrite& rule) {
    return term_key(rule.analyzed_match_terms) + side_separator +
           term_key(rule.analyzed_rewrite_terms);
}

// Prefixing the kind keeps rules with equal terms but different kinds in separate groups;
// `pair_key` alone puts them together.
std::string kinded_pair_key(const ValidatedRewrite& rule) {
    return std::to_string(static_cast<std::int32_t>(rule.definition.kind)) + kind_separator +
           pair_key(rule);
}

// Rules grouped by key, the groups kept in the order of their first member so that the
// issues come out in the same order on every run and platform.
struct Groups {
    // `keys` and `members` run in parallel: position g in both describes the same group, and
    // `index_of_key` maps a key to that g.
    std::vector<std::string> keys;
    std::vector<RuleIndices> members;
    std::unordered_map<std::string, std::size_t> index_of_key;

    void add(std::string key, std::uint64_t rule_index) {
        // `members.size()` is the position the group will get if the key is new; for a known key
        // it is ignored and the stored position is used.
        const auto [entry, inserted] = index_of_key.try_emplace(std::move(key), members.size());
        if (inserted) {
            // The key was moved into the map, so the copy for `keys` has to come from the map
            // entry.
            keys.push_back(entry->first);
            members.emplace_back();
        }
        members[entry->second].push_back(rule_index);
    }
};

// Works on one rule set and is good for one run, since `run` moves the result out. It keeps
// references to the analyzer and the rules, which must outlive it.
class Validation {
public:
    Validation(const Analyzer& analyzer, const std::vector<RewriteDefinition>& rules,
               bool deduplicate_alternatives)
        : analyzer_(analyzer), rules_(rules), deduplicate_(deduplicate_alternatives) {}

    RewriteValidationResult run() {
        // This must come first: the later passes read `result_.rewrites`, which is filled here.
        check_each_rule();
        const Groups canonical = group_canonical_rules();
        find_canonical_cycles(check_canonical_groups(canonical));
        check_alternative_rules();
        // `result_` is a member, so a plain return would copy it; the move hands over both
        // vectors.
        return std::move(result_);
    }

private:
    struct GraphNode {
        std::string key;
        std::uint64_t representative = 0;
    };

    // Takes the severity from the code, so the two cannot disagree in an issue raised here.
    void raise(RewriteValidationCode code, RuleIndices indices, std::string message) {
        result_.issues.push_back(RewriteValidationIssue{severity_of(code), code,
                                                        std::move(indices), std::move(message)});
    }

    // The tail must start with its own space, as it is put directly after the number.
    void raise_for_rule(RewriteValidationCode code, std::uint64_t index, std::string_view tail) {
        raise(code, {index}, "rule " + std::to_string(index) + std::string(tail));
    }

    // Relies on each rule's entry standing at the position of its index, which `check_each_rule`
    // ensures by appending one entry per rule, even for a rule with empty sides.
    const ValidatedRewrite& rule(std::uint64_t index) const { return result_.rewrites[index]; }

    // A rule with an empty side has already been reported as an error and stays out of all
    // grouping; otherwise unrelated rules with empty matches would look like conflicts or
    // duplicates.
    bool is_active(const ValidatedRewrite& rule) const {
        return !rule.analyzed_match_terms.empty() && !rule.analyzed_rewrite_terms.empty();
    }

    void check_each_rule() {
        result_.rewrites.reserve(rules_.size());
        for (std::uint64_t i = 0; i < rules_.size(); ++i) {
            const RewriteDefinition& definition = rules_[i];
            Terms match = analyzer_.analyze_terms(definition.match);
            Terms rewrite = analyzer_.analyze_terms(definition.rewrite);
            const ValidatedRewrite& entry = result_.rewrites.emplace_back(
                ValidatedRewrite{i, definition, std::move(match), std::move(rewrite)});

            // The two checks for empty sides are independent, so a rule that is empty on both
            // sides gets two issues.
            if (entry.analyzed_match_terms.empty()) {
                raise_for_rule(RewriteValidationCode::EMPTY_MATCH_TERMS, i,
                               " analyzes to no match terms and can never trigger");
            }
            if (entry.analyzed_rewrite_terms.empty()) {
                raise_for_rule(RewriteValidationCode::EMPTY_REWRITE_TERMS, i,
                               " analyzes to no rewrite terms and would produce no output");
            }
            if (is_active(entry) && definition.kind == RewriteKind::CANONICAL &&
                entry.analyzed_rewrite_terms == entry.analyzed_match_terms) {
                raise_for_rule(RewriteValidationCode::NO_OP_CANONICAL_RULE, i,
                               " is a no-op after analysis and has no effect");
            }
        }
    }

    Groups group_canonical_rules() const {
        Groups groups;
        for (const ValidatedRewrite& entry : result_.rewrites) {
            // No-op rules are left out because a node that leads to itself would be reported as a
            // cycle of one rule, on top of its no-op warning.
            if (entry.definition.kind == RewriteKind::CANONICAL && is_active(entry) &&
                entry.analyzed_rewrite_terms != entry.analyzed_match_terms) {
                groups.add(term_key(entry.analyzed_match_terms), entry.rule_index);
            }
        }
        return groups;
    }

    // Raises conflicts and shadowing; returns the groups that agree on their target, which
    // become the nodes of the canonical graph.
    std::vector<GraphNode> check_canonical_groups(const Groups& groups) {
        std::vector<GraphNode> nodes;
        for (std::size_t g = 0; g < groups.members.size(); ++g) {
            const RuleIndices& members = groups.members[g];
            const ValidatedRewrite& first = rule(members.front());
            // Comparing each member with the first is enough: if none differs from it, they all
            // agree. A group has at least one member, so `begin() + 1` is valid.
            const bool conflicting =
                std::any_of(members.begin() + 1, members.end(), [&](std::uint64_t index) {
                    return rule(index).analyzed_rewrite_terms != first.analyzed_rewrite_terms;
                });
            if (conflicting) {
                raise(RewriteValidationCode::CONFLICTING_CANONICAL_TARGET, members,
                      "canonical rewrites " + detail::join_indices(members, ", ") +
                          " share analyzed match terms '" +
                          detail::join_terms(first.analyzed_match_terms, " ") +
                          "' but rewrite to different analyzed targets");
                // A conflicting group has no single target, so it becomes no node; a chain that
                // leads to it ends there in the cycle search.
                continue;
            }
            // One warning per later rule, each paired with the first: members 2, 5 and 7 give the
            // issues [2, 5] and [2, 7].
            for (std::size_t m = 1; m < members.size(); ++m) {
                raise(RewriteValidationCode::SHADOWED_CANONICAL_RULE,
                      {first.rule_index, members[m]},
                      "rule " + std::to_string(members[m]) +
                          " is shadowed by earlier canonical rule " +
                          std::to_string(first.rule_index));
            }
            // The first rule stands for the whole group, whose members share match and target.
            nodes.push_back(GraphNode{groups.keys[g], first.rule_index});
        }
        return nodes;
    }

    // Every node has at most one successor, so the depth-first search from a node is a walk
    // along successors until it meets a node that is finished (nothing new), on the current
    // path (a ring) or has no successor. Walking instead of recursing keeps a chain as long
    // as the rule set off the native stack.
    void find_canonical_cycles(const std::vector<GraphNode>& nodes) {
        constexpr std::size_t no_successor = static_cast<std::size_t>(-1);
        // The views point into the `key` strings of `nodes`, which must stay unchanged while this
        // map is in use.
        std::unordered_map<std::string_view, std::size_t> node_of_key;
        node_of_key.reserve(nodes.size());
        for (std::size_t n = 0; n < nodes.size(); ++n) node_of_key.emplace(nodes[n].key, n);

        std::vector<std::size_t> successor(nodes.size(), no_successor);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            // A node leads to another only when its target equals the other's match as a whole
            // term list. A target "b c" does not lead to a rule that matches just "b".
            const auto found =
                node_of_key.find(term_key(rule(nodes[n].representative).analyzed_rewrite_terms));
            if (found != node_of_key.end()) successor[n] = found->second;
        }

        enum class Mark { UNVISITED, ON_PATH, FINISHED };
        std::vector<Mark> marks(nodes.size(), Mark::UNVISITED);
        std::vector<std::size_t> path;
        std::unordered_set<std::string> reported;
        for (std::size_t start = 0; start < nodes.size(); ++start) {
            if (marks[start] != Mark::UNVISITED) continue;
            std::size_t node = start;
            // With rules 0: a to b, 1: b to c and 2: c to b, the walk from node 0 makes the path
            // 0, 1, 2 and then meets node 1 again. The ring starts at node 1, so rules 1 and 2 are
            // reported and rule 0, which merely leads into the ring, is not.
            while (true) {
                marks[node] = Mark::ON_PATH;
                path.push_back(node);
                const std::size_t next = successor[node];
                if (next == no_successor || marks[next] == Mark::FINISHED) break;
                if (marks[next] == Mark::ON_PATH) {
                    report_cycle(path, std::find(path.begin(), path.end(), next), nodes, reported);
                    break;
                }
                node = next;
            }
            // Marks are changed before the next start. A node left ON_PATH would look like a ring
            // to a later walk, whose path does not contain it. It also means each node is walked
            // once.
            for (const std::size_t visited : path) marks[visited] = Mark::FINISHED;
            path.clear();
        }
    }

    void report_cycle(const std::vector<std::size_t>& path,
                      std::vector<std::size_t>::const_iterator ring_start,
                      const std::vector<GraphNode>& nodes,
                      std::unordered_set<std::string>& reported) {
        RuleIndices ring;
        for (auto it = ring_start; it != path.end(); ++it) {
            ring.push_back(nodes[*it].representative);
        }
        // Sorting makes the text independent of where the walk entered the ring: entering at rule
        // 5 or at rule 2 gives "2, 5" either way. That text is also what `reported` compares.
        std::sort(ring.begin(), ring.end());
        std::string rendered = detail::join_indices(ring, ", ");
        if (!reported.insert(rendered).second) return;
        raise(RewriteValidationCode::CANONICAL_CYCLE, std::move(ring),
              "canonical rewrites " + rendered + " form a cycle");
    }

    // Issues come out in three stages: rules that rewrite to their own terms, then duplicates
    // within a kind, then groups that span kinds. The last two wait until all rules are grouped.
    void check_alternative_rules() {
        Groups duplicates;
        Groups collapses;
        for (const ValidatedRewrite& entry : result_.rewrites) {
            if (entry.definition.kind == RewriteKind::CANONICAL || !is_active(entry)) continue;
            duplicates.add(kinded_pair_key(entry), entry.rule_index);
            // Without deduplication, alternatives with equal terms are not merged, so `collapses`
            // stays empty and the last loop has nothing to report.
            if (!deduplicate_) continue;
            if (entry.analyzed_rewrite_terms == entry.analyzed_match_terms) {
                raise_for_rule(
                    RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, entry.rule_index,
                    " rewrites to the same analyzed terms and is suppressed by deduplication");
            }
            // The key has no kind. If rules 0 and 2 are equivalents and rule 1 an expansion, all
            // with the same terms, `duplicates` holds {0, 2} and {1} while `collapses` holds {0,
            // 1, 2}: one duplicate warning and one shadowing warning result.
            collapses.add(pair_key(entry), entry.rule_index);
        }

        for (const RuleIndices& members : duplicates.members) {
            if (members.size() < 2) continue;
            raise(RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE, members,
                  "alternative rewrites " + detail::join_indices(members, ", ") +
                      " are exact analyzed duplicates");
        }
        // A collapse group of one kind is an exact-duplicate group and was reported above.
        for (const RuleIndices& members : collapses.members) {
            const RewriteKind first_kind = rule(members.front()).definition.kind;
            const bool mixed_kinds =
                std::any_of(members.begin() + 1, members.end(), [&](std::uint64_t index) {
                    return rule(index).definition.kind != first_kind;
                });
            if (!mixed_kinds) continue;
            raise(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, members,
                  "alternative rewrites " + detail::join_indices(members, ", ") +
                      " collapse to one analyzed alternative when deduplication is enabled");
        }
    }

    const Analyzer& analyzer_;
    const std::vector<RewriteDefinition>& rules_;
    const bool deduplicate_;
    RewriteValidationResult result_;
};

}  // namespace

// False when there are no issues. Errors and warnings are tested separately, so both this and
// `has_warnings` can be true for one result.
bool RewriteValidationResult::has_errors() const noexcept {
    return std::any_of(issues.begin(), issues.end(), [](const RewriteValidationIssue& issue) {
        return issue.severity == RewriteValidationSeverity::ERROR;
    });
}

bool RewriteValidationResult::has_warnings() const noexcept {
    return std::any_of(issues.begin(), issues.end(), [](const RewriteValidationIssue& issue) {
        return issue.severity == RewriteValidationSeverity::WARNING;
    });
}

// Of the options, just the rules and the deduplication flag affect the result.
RewriteValidationResult RewriteValidator::validate(const QueryAnalysisOptions& options) const {
    return Validation(analyzer_, options.rewrites, options.deduplicate_alternatives).run();
}

RewriteValidationResult RewriteValidator::validate(
    const std::vector<RewriteDefinition>& rewrites) const {
    // Validating in place gives the same result as validating a copy inside options with
    // deduplication on, without copying the rules twice.
    return Validation(analyzer_, rewrites, true).run();
}

}  // namespace korvanta::query
