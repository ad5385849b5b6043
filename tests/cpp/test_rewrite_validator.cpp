/*
 * Runs sets of rewrite rules through the validator and compares the exact text, order and rule
 * indices of the issues it reports. Small builders write the rules, and a shared analyzer
 * lowercases and splits text and drops "the" and "of", so a rule's raw text and its analyzed terms
 * can differ. One table of small rule sets feeds two tests, once through the options and once
 * through the plain rule list. Other tests cover the analyzed entry of each rule, the error and
 * warning flags, and canonical rings in shuffled positions. Two tests use 100,000 rules, where
 * recursion, quadratic walks or a lost order would show.
 */
#include <korvanta/query/rewrite_validator.hpp>

#include "support/gtest_checks.hpp"
#include "support/simple_analyzers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::query::QueryAnalysisOptions;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using korvanta::query::RewriteValidationCode;
using korvanta::query::RewriteValidationIssue;
using korvanta::query::RewriteValidationResult;
using korvanta::query::RewriteValidationSeverity;
using korvanta::query::RewriteValidator;
using korvanta::query::ValidatedRewrite;
using korvanta::testing::SplitLowercaseAnalyzer;
using Rules = std::vector<RewriteDefinition>;

// The three builders differ in the kind alone. The fields are filled by position: match, rewrite,
// kind.
RewriteDefinition canonical(std::string match, std::string rewrite) {
    return {std::move(match), std::move(rewrite), RewriteKind::CANONICAL};
}
RewriteDefinition equivalent(std::string match, std::string rewrite) {
    return {std::move(match), std::move(rewrite), RewriteKind::EQUIVALENT};
}
RewriteDefinition expansion(std::string match, std::string rewrite) {
    return {std::move(match), std::move(rewrite), RewriteKind::EXPANSION};
}

// Each issue's text form, for comparing a result's issues with a table row.
std::vector<std::string> issue_forms(const RewriteValidationResult& result) {
    std::vector<std::string> out;
    for (const RewriteValidationIssue& issue : result.issues) out.push_back(to_string(issue));
    return out;
}

// "the" and "of" stand in for stop words: they analyze to nothing.
const SplitLowercaseAnalyzer& analyzer() {
    // A static instance outlives the validators built on it, among them the temporary one in
    // validate().
    static const SplitLowercaseAnalyzer instance({"the", "of"});
    return instance;
}

// Builds a new validator for each call, so nothing carries over from one rule set to the next.
RewriteValidationResult validate(const Rules& rules, bool deduplicate) {
    return RewriteValidator(analyzer()).validate(QueryAnalysisOptions{rules, deduplicate});
}

// One table row. Both lists hold the full text of the expected issues in order, so an extra,
// missing or moved issue fails the row, and an empty list means that no issue may appear.
struct ValidationCase {
    std::string what;
    Rules rules;
    // Holds issues that the other list lacks when an alternative rewrites to its own match terms,
    // or when alternatives of different kinds have equal terms on both sides.
    std::vector<std::string> with_deduplication;
    std::vector<std::string> without_deduplication;
};

// Rule numbers in the texts are zero-based positions in the row's rules. In the row on a chain
// into a ring, rule 3, C -> B, has the same terms as rule 2 and is shadowed by it. The ring is
// then [1, 2]: rule 0 leads into it without being part of it, and rule 2 stands for rule 3.
const std::vector<ValidationCase>& validation_cases() {
    // In the row on term boundaries, "ab" is one term and "a b" is two. Keys made by gluing terms
    // together would let rules 0 and 1 conflict and make duplicates of rules 3 and 4. In the row
    // on inactive rules, a -> the has no rewrite terms left, so a -> c does not conflict with it,
    // yet it still takes up index 0.
    static const std::vector<ValidationCase> cases = {
        {"no rules", {}, {}, {}},
        {"both sides analyze to nothing: two errors, match first",
         {equivalent("the", "of the")},
         {"ERROR EMPTY_MATCH_TERMS [0]: rule 0 analyzes to no match terms and can never trigger",
          "ERROR EMPTY_REWRITE_TERMS [0]: rule 0 analyzes to no rewrite terms and would produce no "
          "output"},
         {"ERROR EMPTY_MATCH_TERMS [0]: rule 0 analyzes to no match terms and can never trigger",
          "ERROR EMPTY_REWRITE_TERMS [0]: rule 0 analyzes to no rewrite terms and would produce no "
          "output"}},
        {"inactive rules take part in no group",
         {canonical("a", "the"), expansion("of", "b"), canonical("a", "c"), expansion("a", "b")},
         {"ERROR EMPTY_REWRITE_TERMS [0]: rule 0 analyzes to no rewrite terms and would produce no "
          "output",
          "ERROR EMPTY_MATCH_TERMS [1]: rule 1 analyzes to no match terms and can never trigger"},
         {"ERROR EMPTY_REWRITE_TERMS [0]: rule 0 analyzes to no rewrite terms and would produce no "
          "output",
          "ERROR EMPTY_MATCH_TERMS [1]: rule 1 analyzes to no match terms and can never trigger"}},
        {"a no-op canonical rule neither shadows nor cycles; as an alternative it is suppressed",
         {canonical("TV", "the tv"), canonical("tv", "television"), equivalent("Tv", "tV")},
         {"WARNING NO_OP_CANONICAL_RULE [0]: rule 0 is a no-op after analysis and has no effect",
          "WARNING SHADOWED_ALTERNATIVE_RULE [2]: rule 2 rewrites to the same analyzed terms and is "
          "suppressed by deduplication"},
         {"WARNING NO_OP_CANONICAL_RULE [0]: rule 0 is a no-op after analysis and has no effect"}},
        {"canonical rules repeating an earlier one are shadowed by it",
         {canonical("a", "b"), canonical("A", "the B"), canonical(" a ", "b")},
         {"WARNING SHADOWED_CANONICAL_RULE [0, 1]: rule 1 is shadowed by earlier canonical rule 0",
          "WARNING SHADOWED_CANONICAL_RULE [0, 2]: rule 2 is shadowed by earlier canonical rule 0"},
         {"WARNING SHADOWED_CANONICAL_RULE [0, 1]: rule 1 is shadowed by earlier canonical rule 0",
          "WARNING SHADOWED_CANONICAL_RULE [0, 2]: rule 2 is shadowed by earlier canonical rule 0"}},
        {"a conflict names every member, shadows nothing and leaves the graph",
         {canonical("a", "b"), canonical("a", "b"), canonical("a", "c"), canonical("b", "a")},
         {"ERROR CONFLICTING_CANONICAL_TARGET [0, 1, 2]: canonical rewrites 0, 1, 2 share analyzed match "
          "terms 'a' but rewrite to different analyzed targets"},
         {"ERROR CONFLICTING_CANONICAL_TARGET [0, 1, 2]: canonical rewrites 0, 1, 2 share analyzed match "
          "terms 'a' but rewrite to different analyzed targets"}},
        {"a conflict is seen past an agreeing member; terms are joined by spaces",
         {canonical("New  York", "nyc"), canonical("new york", "big apple"),
          canonical("the new york", "nyc")},
         {"ERROR CONFLICTING_CANONICAL_TARGET [0, 1, 2]: canonical rewrites 0, 1, 2 share analyzed match "
          "terms 'new york' but rewrite to different analyzed targets"},
         {"ERROR CONFLICTING_CANONICAL_TARGET [0, 1, 2]: canonical rewrites 0, 1, 2 share analyzed match "
          "terms 'new york' but rewrite to different analyzed targets"}},
        {"term boundaries are part of the keys",
         {canonical("ab", "x"), canonical("a b", "y"), canonical("x", "a b"), equivalent("ab", "c"),
          equivalent("a b", "c")},
         {},
         {}},
        {"a chain into a ring reports the ring's representatives only",
         {canonical("a", "b"), canonical("b", "c"), canonical("c", "b"), canonical("C", "B")},
         {"WARNING SHADOWED_CANONICAL_RULE [2, 3]: rule 3 is shadowed by earlier canonical rule 2",
          "ERROR CANONICAL_CYCLE [1, 2]: canonical rewrites 1, 2 form a cycle"},
         {"WARNING SHADOWED_CANONICAL_RULE [2, 3]: rule 3 is shadowed by earlier canonical rule 2",
          "ERROR CANONICAL_CYCLE [1, 2]: canonical rewrites 1, 2 form a cycle"}},
        {"separate rings are reported once each, in the order of their first rules",
         {canonical("c", "d"), canonical("a", "b"), canonical("b", "a"), canonical("d", "c"),
          canonical("e", "a")},
         {"ERROR CANONICAL_CYCLE [0, 3]: canonical rewrites 0, 3 form a cycle",
          "ERROR CANONICAL_CYCLE [1, 2]: canonical rewrites 1, 2 form a cycle"},
         {"ERROR CANONICAL_CYCLE [0, 3]: canonical rewrites 0, 3 form a cycle",
          "ERROR CANONICAL_CYCLE [1, 2]: canonical rewrites 1, 2 form a cycle"}},
        {"exact duplicates; with deduplication the other kind collapses with them",
         {equivalent("Laptop", "notebook"), equivalent("laptop", "the Notebook"),
          expansion("laptop", "notebook")},
         {"WARNING DUPLICATE_ALTERNATIVE_RULE [0, 1]: alternative rewrites 0, 1 are exact analyzed "
          "duplicates",
          "WARNING SHADOWED_ALTERNATIVE_RULE [0, 1, 2]: alternative rewrites 0, 1, 2 collapse to one "
          "analyzed alternative when deduplication is enabled"},
         {"WARNING DUPLICATE_ALTERNATIVE_RULE [0, 1]: alternative rewrites 0, 1 are exact analyzed "
          "duplicates"}},
        {"duplicates of one kind raise no collapse",
         {equivalent("a", "b"), equivalent("A", "B")},
         {"WARNING DUPLICATE_ALTERNATIVE_RULE [0, 1]: alternative rewrites 0, 1 are exact analyzed "
          "duplicates"},
         {"WARNING DUPLICATE_ALTERNATIVE_RULE [0, 1]: alternative rewrites 0, 1 are exact analyzed "
          "duplicates"}},
        {"canonical and alternative rules are never compared",
         {canonical("a", "b"), equivalent("a", "b"), expansion("a", "b"), canonical("b", "a"),
          equivalent("b", "a")},
         {"ERROR CANONICAL_CYCLE [0, 3]: canonical rewrites 0, 3 form a cycle",
          "WARNING SHADOWED_ALTERNATIVE_RULE [1, 2]: alternative rewrites 1, 2 collapse to one analyzed "
          "alternative when deduplication is enabled"},
         {"ERROR CANONICAL_CYCLE [0, 3]: canonical rewrites 0, 3 form a cycle"}},
        {"issues come pass by pass",
         {equivalent("x", "X"), canonical("the", "a"), canonical("p", "q"), canonical("q", "p"),
          canonical("p", "q"), equivalent("m", "n"), equivalent("m", "n"), expansion("m", "n"),
          expansion("y", "y")},
         {"ERROR EMPTY_MATCH_TERMS [1]: rule 1 analyzes to no match terms and can never trigger",
          "WARNING SHADOWED_CANONICAL_RULE [2, 4]: rule 4 is shadowed by earlier canonical rule 2",
          "ERROR CANONICAL_CYCLE [2, 3]: canonical rewrites 2, 3 form a cycle",
          "WARNING SHADOWED_ALTERNATIVE_RULE [0]: rule 0 rewrites to the same analyzed terms and is "
          "suppressed by deduplication",
          "WARNING SHADOWED_ALTERNATIVE_RULE [8]: rule 8 rewrites to the same analyzed terms and is "
          "suppressed by deduplication",
          "WARNING DUPLICATE_ALTERNATIVE_RULE [5, 6]: alternative rewrites 5, 6 are exact analyzed "
          "duplicates",
          "WARNING SHADOWED_ALTERNATIVE_RULE [5, 6, 7]: alternative rewrites 5, 6, 7 collapse to one "
          "analyzed alternative when deduplication is enabled"},
         {"ERROR EMPTY_MATCH_TERMS [1]: rule 1 analyzes to no match terms and can never trigger",
          "WARNING SHADOWED_CANONICAL_RULE [2, 4]: rule 4 is shadowed by earlier canonical rule 2",
          "ERROR CANONICAL_CYCLE [2, 3]: canonical rewrites 2, 3 form a cycle",
          "WARNING DUPLICATE_ALTERNATIVE_RULE [5, 6]: alternative rewrites 5, 6 are exact analyzed "
          "duplicates"}},
    };
    return cases;
}

TEST(RewriteValidator, ReportsIssuesPassByPass) {
    for (const ValidationCase& row : validation_cases()) {
        // In each row the issues expected without deduplication are also expected with it, so this
        // run covers the severities of both lists. Binding the loop to the issues member keeps the
        // whole temporary result alive until the loop ends.
        for (const RewriteValidationIssue& issue : validate(row.rules, true).issues) {
            EXPECT_EQ(issue.severity, korvanta::query::severity_of(issue.code)) << to_string(issue);
        }
        EXPECT_EQ(issue_forms(validate(row.rules, true)), row.with_deduplication) << row.what;
        EXPECT_EQ(issue_forms(validate(row.rules, false)), row.without_deduplication)
            << row.what;
    }
}

// The overload that takes just the rules has no flag, and its result must equal the one with the
// flag set. One validator handles all the rows here while validate() builds a new one each time,
// so state left from an earlier row would show as a difference.
TEST(RewriteValidator, PlainListIsValidatedWithDeduplication) {
    const RewriteValidator validator(analyzer());
    for (const ValidationCase& row : validation_cases()) {
        EXPECT_EQ(validator.validate(row.rules), validate(row.rules, true)) << row.what;
    }
}

// Records every text the validator analyzes.
class RecordingAnalyzer final : public korvanta::Analyzer {
public:
    // Mutable because create_tokens() is const and still has to append.
    mutable std::vector<std::string> texts;

protected:
    // Logs the text as it arrives and returns it whole as one token, so a side such as " x  y " is
    // recorded with its spaces.
    std::vector<korvanta::Token> create_tokens(std::string_view text) const override {
        texts.emplace_back(text);
        if (text.empty()) return {};
        return {korvanta::Token{std::string(text), 0, text.size(), 0, 1, false}};
    }
    void apply_token_filters(std::vector<korvanta::Token>&) const override {}
    std::string normalize_text(std::string_view text) const override { return std::string(text); }
};

// A rule gets an entry even when a side has no terms: rule 0 has an empty analyzed match and rule
// 1 an empty analyzed rewrite. In the text form, => marks an equivalent rule, -> a canonical one
// and ~> an expansion, with the raw sides before the analyzed terms.
TEST(RewriteValidator, EveryRuleGetsItsAnalyzedEntry) {
    const Rules rules = {equivalent("the", "Big Apple"), canonical("NYC", "of"),
                         expansion(" x  y ", "x y")};
    const RewriteValidationResult result = validate(rules, true);
    std::vector<std::string> entries;
    for (const ValidatedRewrite& entry : result.rewrites) entries.push_back(to_string(entry));
    EXPECT_EQ(entries, (std::vector<std::string>{"0: [the] => [Big Apple] analyzed [] => [big apple]",
                                                 "1: [NYC] -> [of] analyzed [nyc] -> []",
                                                 "2: [ x  y ] ~> [x y] analyzed [x y] ~> [x y]"}));
    // A wrong size has to end the test here, because the loop indexes result.rewrites by the
    // positions in rules.
    ASSERT_EQ(result.rewrites.size(), rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(result.rewrites[i].rule_index, i);
        EXPECT_EQ(result.rewrites[i].definition, rules[i]);
    }

    // Each rule is analyzed once per side, match first, in rule order.
    const RecordingAnalyzer recording;
    RewriteValidator(recording).validate(rules);
    // Three rules with two sides give six texts. Analyzing a side again in a later pass would make
    // the list longer.
    EXPECT_EQ(recording.texts, (std::vector<std::string>{"the", "Big Apple", "NYC", "of",
                                                         " x  y ", "x y"}));
}

TEST(RewriteValidator, SeveritiesDecideErrorsAndWarnings) {
    struct Case {
        Rules rules;
        bool errors;
        bool warnings;
    };
    // a -> A has the same term on both sides after lowercasing, which gives a warning. a -> the
    // has no rewrite terms, which gives an error. The last row has one rule of each sort, to show
    // that the error does not hide the warning.
    const std::vector<Case> cases = {
        {{}, false, false},
        {{canonical("a", "b"), equivalent("c", "d")}, false, false},
        {{canonical("a", "A")}, false, true},
        {{canonical("a", "the")}, true, false},
        {{canonical("a", "the"), canonical("b", "B")}, true, true},
    };
    for (const Case& row : cases) {
        const RewriteValidationResult result = validate(row.rules, true);
        EXPECT_EQ(result.has_errors(), row.errors) << ::testing::PrintToString(issue_forms(result));
        EXPECT_EQ(result.has_warnings(), row.warnings)
            << ::testing::PrintToString(issue_forms(result));
    }
}

std::string numbered(std::string_view prefix, std::size_t number) {
    return std::string(prefix).append(std::to_string(number));
}

// The rules x -> y, y -> z and z -> x placed at indices 5, 2 and 9 in every arrangement, among
// unrelated alternative rules: the ring is reported once, whichever rule the search meets first.
TEST(RewriteValidator, RingIsReportedOnceWhereverTheSearchStarts) {
    // next_permutation() moves upward and returns false after the last arrangement, so the places
    // must start sorted for the loop to see all six.
    std::array<std::size_t, 3> places = {2, 5, 9};
    do {
        Rules rules;
        for (std::size_t i = 0; i < 10; ++i) {
            // Each filler has its own terms, f0 => g0 up to f9 => g9, so the fillers raise no
            // issue of their own.
            rules.push_back(equivalent(numbered("f", i), numbered("g", i)));
        }
        rules[places[0]] = canonical("x", "y");
        rules[places[1]] = canonical("y", "z");
        rules[places[2]] = canonical("z", "x");
        // The indices come out ascending, not in walking order. With places 9, 2, 5 the ring runs
        // from rule 9 to 2 to 5 and back, and is still reported as [2, 5, 9].
        EXPECT_EQ(issue_forms(validate(rules, true)),
                  std::vector<std::string>{
                      "ERROR CANONICAL_CYCLE [2, 5, 9]: canonical rewrites 2, 5, 9 form a cycle"})
            << places[0] << " " << places[1] << " " << places[2];
    } while (std::next_permutation(places.begin(), places.end()));
}

// A chain as long as the rule set is searched without recursion: open, it holds no issue;
// closed, it is one ring of every rule.
TEST(RewriteValidator, RuleSetLongCanonicalChainIsSearchedToTheEnd) {
    constexpr std::size_t count = 100000;
    Rules chain;
    for (std::size_t i = 0; i < count; ++i) {
        // Rule 0 is t0 -> t1, and the last one, rule 99999, ends at t100000, which no rule
        // matches. That open end keeps the chain free of a cycle.
        chain.push_back(canonical(numbered("t", i), numbered("t", i + 1)));
    }
    const RewriteValidationResult open = validate(chain, true);
    EXPECT_EQ(open.rewrites.size(), count);
    EXPECT_TRUE(open.issues.empty());

    // Listed from its end, each rule's walk stops at the finished rule after it; walking on
    // through finished rules would take quadratic time.
    const Rules reversed(chain.rbegin(), chain.rend());
    EXPECT_TRUE(validate(reversed, true).issues.empty());

    // Turns the last rule into t99999 -> t0, which leads back to rule 0.
    chain.back().rewrite = "t0";
    const RewriteValidationResult closed = validate(chain, true);
    // front() on an empty list is undefined, so a missing issue has to end the test here.
    ASSERT_EQ(closed.issues.size(), 1u);
    const RewriteValidationIssue& ring = closed.issues.front();
    EXPECT_EQ(ring.code, RewriteValidationCode::CANONICAL_CYCLE);
    ASSERT_EQ(ring.rule_indices.size(), count);
    // ASSERT ends the test at the first wrong index, where EXPECT could print up to 100,000
    // failures.
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(ring.rule_indices[i], i);
    EXPECT_TRUE(ring.message.starts_with("canonical rewrites 0, 1, 2, 3, "));
    EXPECT_TRUE(ring.message.ends_with(", 99998, 99999 form a cycle"));
}

TEST(RewriteValidator, ManyDuplicateGroupsComeInTheOrderOfTheirFirstRule) {
    constexpr std::size_t count = 100000;
    Rules rules;
    for (std::size_t i = 0; i < count; ++i) {
        // Integer division pairs the rules: i = 6 and i = 7 both give w3 => v3. Both rules of a
        // pair are of one kind, so no collapse issue is due although deduplication is on.
        rules.push_back(equivalent(numbered("w", i / 2), numbered("v", i / 2)));
    }
    const RewriteValidationResult result = validate(rules, true);
    ASSERT_EQ(result.issues.size(), count / 2);
    // As text, w10 sorts before w2, so an order taken from sorted terms would fail here. Group 3
    // must hold rules 6 and 7.
    for (std::size_t group = 0; group < count / 2; ++group) {
        const RewriteValidationIssue& issue = result.issues[group];
        ASSERT_EQ(issue.code, RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE);
        ASSERT_EQ(issue.rule_indices, (std::vector<std::uint64_t>{2 * group, 2 * group + 1}));
    }
}

}  // namespace
