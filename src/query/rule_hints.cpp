/*
 * Produces hints about rewrite rules that point back to the file and line each rule came from. The
 * first check reads the raw statement text; the other three compare the validator's analyzed
 * terms, which are matched to the located rules by index. They look for statements with a second
 * operator, alternatives that canonical rules pre-empt, cycles through conflicting rules, and
 * different spellings with one analyzed match. Each check appends to a shared list, so the hints
 * are ordered by check first.
 */
#include <korvanta/query/rule_warnings.hpp>

#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace korvanta::query {
namespace {

using Terms = std::vector<std::string>;

// The first operator at or after `from`: its position and text.
std::optional<std::pair<std::size_t, std::string_view>> first_operator(std::string_view statement, std::size_t from) {
    std::optional<std::pair<std::size_t, std::string_view>> found;
    for (const RewriteOperator& op : rewrite_operators) {
        const std::size_t at = statement.find(op.text, from);
        // The comparison is strict, so when two operators match at the same position the one
        // listed earlier in the table is kept.
        if (at != std::string_view::npos && (!found || at < found->first)) found.emplace(at, op.text);
    }
    return found;
}

std::string joined(const Terms& terms) {
    std::string out;
    for (const std::string& term : terms) {
        if (!out.empty()) out += ' ';
        out += term;
    }
    return out;
}

// Gives "file:line". The index must be valid for `rules`, which `rule_hints` makes sure of by
// comparing sizes before it runs the checks that call this.
std::string located(const std::vector<LocatedRewrite>& rules, std::size_t index) {
    return rules[index].source.file + ":" + std::to_string(rules[index].source.line);
}

bool active(const ValidatedRewrite& checked) {
    return !checked.analyzed_match_terms.empty() && !checked.analyzed_rewrite_terms.empty();
}

// Looks at the first two operators of a statement, so a statement gets at most one hint, however
// many operators it holds.
void statement_hints(const std::vector<LocatedRewrite>& rules, std::vector<RuleHint>& hints) {
    for (const LocatedRewrite& rule : rules) {
        const std::string_view statement = rule.source.statement;
        const auto first = first_operator(statement, 0);
        if (!first) continue;
        // The search resumes two bytes after the start of the first operator so that it does not
        // find the same one again. A start beyond the end of the text finds nothing.
        const auto later = first_operator(statement, first->first + 2);
        if (!later) continue;
        const std::string_view between = statement.substr(first->first, later->first - first->first);
        // A line break between the operators suggests two rules run together; on a single line the
        // second operator is more likely meant as part of the rewrite text.
        if (between.find('\n') != std::string_view::npos) {
            const auto line = rule.source.line + static_cast<std::size_t>(std::count(
                                                     statement.begin(), statement.begin() + static_cast<std::ptrdiff_t>(later->first), '\n'));
            hints.push_back({"missing-semicolon", rule.source.file, rule.source.line,
                             "the statement runs on to line " + std::to_string(line) + ", which holds another '" +
                                 std::string(later->second) +
                                 "': probably a missing ';' (the rule's rewrite spans both lines)"});
        } else {
            hints.push_back({"operator-in-rewrite", rule.source.file, rule.source.line,
                             "the rewrite side '" + rule.definition.rewrite + "' holds the operator '" +
                                 std::string(later->second) + "': only the first operator of a statement counts"});
        }
    }
}

// Alternatives are looked up on a clause's terms after canonical rewriting, so a match that
// canonical rules rewrite away is never looked up.
void unreachable_alternatives(const std::vector<LocatedRewrite>& rules, const std::vector<ValidatedRewrite>& rewrites,
                              const QueryAnalyzer& analyzer, std::vector<RuleHint>& hints) {
    std::map<Terms, std::size_t> first_canonical;
    for (const ValidatedRewrite& checked : rewrites) {
        if (checked.definition.kind == RewriteKind::CANONICAL && active(checked) &&
            checked.analyzed_rewrite_terms != checked.analyzed_match_terms) {
            // `emplace` keeps an existing entry, so the earliest canonical rule for a match is the
            // one named in the hint.
            first_canonical.emplace(checked.analyzed_match_terms, checked.rule_index);
        }
    }
    for (const ValidatedRewrite& checked : rewrites) {
        if (checked.definition.kind == RewriteKind::CANONICAL || !active(checked)) continue;
        // A clause whose text is the rule's match text has the rule's match terms as its
        // analyzed terms; what canonical rewriting leaves of them is what alternatives meet.
        ParsedQuery clause;
        clause.clauses.push_back(ParsedClause{ClauseOccur::SHOULD, checked.definition.match, false});
        const AnalyzedQuery analyzed = analyzer.analyze(clause);
        // Unchanged terms mean that the alternative can still be found by its match, so there is
        // nothing to report.
        if (analyzed.clauses.empty() || analyzed.clauses.front().terms == checked.analyzed_match_terms) continue;
        const auto first = first_canonical.find(checked.analyzed_match_terms);
        // The terms changed, but no canonical rule matches exactly this term list, so there is no
        // single rule to name and no hint is given.
        if (first == first_canonical.end()) continue;
        const RewriteSource& source = rules[checked.rule_index].source;
        hints.push_back({"alternative-never-fires", source.file, source.line,
                         "this alternative never fires: canonical rule " + std::to_string(first->second) + " (" +
                             located(rules, first->second) + ") rewrites its match '" +
                             joined(checked.analyzed_match_terms) + "' before alternatives are looked up"});
    }
}

// The validator leaves groups with conflicting targets out of its cycle search, but at query
// time the first rule of such a group still fires, so a ring through it still loops.
void cycles_through_conflicts(const std::vector<LocatedRewrite>& rules, const std::vector<ValidatedRewrite>& rewrites,
                              std::vector<RuleHint>& hints) {
    // The maps sort by terms, so `order` is kept separately to make the hints follow the order of
    // the rules.
    std::vector<Terms> order;  // matches in the order their first rule comes
    std::map<Terms, std::size_t> firing;
    std::map<Terms, std::set<Terms>> targets;
    for (const ValidatedRewrite& checked : rewrites) {
        const Terms& match = checked.analyzed_match_terms;
        if (checked.definition.kind != RewriteKind::CANONICAL || !active(checked) ||
            match == checked.analyzed_rewrite_terms) {
            continue;
        }
        // The first rule for a match is recorded as the one that fires; later rules with that
        // match add just their targets below.
        if (firing.emplace(match, checked.rule_index).second) order.push_back(match);
        // A set holds distinct targets, so repeated rules with the same target do not count as a
        // conflict; more than one entry does.
        targets[match].insert(checked.analyzed_rewrite_terms);
    }
    std::set<Terms> finished;
    for (const Terms& start : order) {
        std::vector<const Terms*> path;
        const Terms* node = &start;
        // Compares the terms, not the pointers: `start` points into `order` while later nodes
        // point at keys of `firing`, so one match can appear under two addresses.
        const auto on_path = [&](const Terms* candidate) {
            return std::any_of(path.begin(), path.end(), [&](const Terms* member) { return *member == *candidate; });
        };
        // With rules 0: a to b, 1: a to c and 2: b to a, the walk goes a, b and back to a. Match a
        // has two targets, so a hint names rules 0 and 2; rule 1 does not fire and is not listed.
        while (node != nullptr && !finished.contains(*node) && !on_path(node)) {
            path.push_back(node);
            const auto next = firing.find(rewrites[firing.at(*node)].analyzed_rewrite_terms);
            node = next == firing.end() ? nullptr : &next->first;
        }
        // The walk also ends at a match without a rule or at one finished by an earlier walk;
        // neither closes a new ring.
        if (node != nullptr && on_path(node)) {
            const auto ring_start = std::find_if(path.begin(), path.end(), [&](const Terms* member) { return *member == *node; });
            // A ring in which each match has one target is already reported by the validator as a
            // canonical cycle, so it is skipped here.
            const bool through_conflict = std::any_of(ring_start, path.end(), [&](const Terms* member) {
                return targets.at(*member).size() > 1;
            });
            if (through_conflict) {
                std::vector<std::size_t> indices;
                for (auto member = ring_start; member != path.end(); ++member) indices.push_back(firing.at(**member));
                std::sort(indices.begin(), indices.end());
                std::string numbers;
                std::string places;
                for (const std::size_t index : indices) {
                    numbers += (numbers.empty() ? "" : ", ") + std::to_string(index);
                    places += (places.empty() ? "" : ", ") + located(rules, index);
                }
                // The indices are sorted, so the hint is placed at the earliest rule of the ring.
                const RewriteSource& first = rules[indices.front()].source;
                hints.push_back({"cycle-through-conflict", first.file, first.line,
                                 "canonical rules " + numbers + " (" + places +
                                     ") form a cycle through rules with conflicting targets, which the validator "
                                     "does not report; queries still rewrite around it"});
            }
        }
        // Marking waits until the ring test is done. Later starts that lead into these matches
        // then stop early, and the same ring is not hinted twice.
        for (const Terms* member : path) finished.insert(*member);
    }
}

// The match text lowercased with its runs of whitespace made single spaces.
std::string spelling(const std::string& text) {
    const std::string lower = detail::lowercase_utf8(text);
    std::string out;
    bool space = false;
    for (const char byte : lower) {
        if (std::isspace(static_cast<unsigned char>(byte)) != 0) {
            // The space is held back until another visible byte follows, which drops whitespace at
            // both ends: "  C++   Lang " becomes "c++ lang".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += byte;
    }
    return out;
}

// Letters, digits, "_" and spaces only (every byte of a non-ASCII character counts as a letter).
bool plain_words(const std::string& text) {
    // The cast matters because `std::isalnum` is undefined for negative values, which a plain
    // `char` can have for non-ASCII bytes.
    return std::all_of(text.begin(), text.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value >= 0x80 || std::isalnum(value) != 0 || value == '_' || value == ' ';
    });
}

// Symbols such as "+" or "#" are dropped by analysis, so "c++" and "c" become the same match.
void spellings_that_collapse(const std::vector<LocatedRewrite>& rules, const std::vector<ValidatedRewrite>& rewrites,
                             std::vector<RuleHint>& hints) {
    std::vector<Terms> order;
    std::map<Terms, std::vector<std::pair<std::string, std::size_t>>> groups;  // spelling, first rule
    for (const ValidatedRewrite& checked : rewrites) {
        // Just the match side counts here, so rules of any kind are grouped together, including
        // those without rewrite terms.
        if (checked.analyzed_match_terms.empty()) continue;
        auto [group, added] = groups.try_emplace(checked.analyzed_match_terms);
        if (added) order.push_back(checked.analyzed_match_terms);
        std::string spelled = spelling(checked.definition.match);
        // Rules whose matches differ merely in case or spacing share a spelling. The first of them
        // is kept, so a spelling is listed once.
        const bool known = std::any_of(group->second.begin(), group->second.end(),
                                       [&](const auto& entry) { return entry.first == spelled; });
        if (!known) group->second.emplace_back(std::move(spelled), checked.rule_index);
    }
    for (const Terms& match : order) {
        const auto& spellings = groups.at(match);
        // If all spellings are plain words, the collapse is not due to dropped symbols and gives
        // no hint. One spelling with a symbol is enough: "c++" beside "c" is reported.
        if (spellings.size() < 2 ||
            std::all_of(spellings.begin(), spellings.end(), [](const auto& entry) { return plain_words(entry.first); })) {
            continue;
        }
        std::vector<std::size_t> indices;
        for (const auto& entry : spellings) indices.push_back(entry.second);
        std::sort(indices.begin(), indices.end());
        std::string listed;
        for (const std::size_t index : indices) {
            // The hint quotes the match as written in the rule, not the normalized spelling used
            // for grouping.
            listed += (listed.empty() ? "'" : ", '") + rules[index].definition.match + "' (" + located(rules, index) + ")";
        }
        const RewriteSource& first = rules[indices.front()].source;
        hints.push_back({"same-analyzed-match", first.file, first.line,
                         "the different spellings " + listed + " all analyze to the match '" + joined(match) + "'"});
    }
}

}  // namespace

// Expects the validation made from these same rules in the same order, since entries are paired by
// index, and an analyzer that applies those rules.
std::vector<RuleHint> rule_hints(const std::vector<LocatedRewrite>& rules, const RewriteValidationResult& validation,
                                 const QueryAnalyzer& analyzer) {
    std::vector<RuleHint> hints;
    statement_hints(rules, hints);
    // The remaining checks index `rules` with rule numbers from the validation, which could run
    // out of range if the sizes differ. The statement hints need no validation and are still
    // returned.
    if (validation.rewrites.size() != rules.size()) return hints;  // not the validation of these rules
    unreachable_alternatives(rules, validation.rewrites, analyzer, hints);
    cycles_through_conflicts(rules, validation.rewrites, hints);
    spellings_that_collapse(rules, validation.rewrites, hints);
    return hints;
}

}  // namespace korvanta::query
