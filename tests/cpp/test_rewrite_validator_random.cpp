// The validator against the query analyzer on random rule sets: where the validator reports
// neither a canonical cycle nor a conflict, canonical rewriting must settle, so rewriting
// its own result changes nothing, for every side of every rule. Each reported issue also
// carries its code's severity. The seed is fresh on every run and printed on failure;
// KORVANTA_TEST_SEED replays it.
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_validator.hpp>

#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/simple_analyzers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvanta::query;

TEST(RewriteValidatorRandom, RuleSetsWithoutCyclesOrConflictsRewriteToAFixedPoint) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    SCOPED_TRACE(korvanta::testing::seed_note(seed));
    std::mt19937_64 rng(seed);
    const auto below = [&rng](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng); };
    // A tiny vocabulary makes chains, rings, conflicts and repeats frequent; "the" analyzes to
    // nothing and upper case folds onto lower case.
    const std::vector<std::string> words = {"a", "b", "c", "d", "A", "B", "the"};
    const auto phrase = [&] {
        std::string text;
        for (std::size_t i = below(3) + 1; i > 0; --i) text += words[below(words.size())] + (i > 1 ? " " : "");
        return text;
    };
    const korvanta::testing::SplitLowercaseAnalyzer analyzer({"the"});
    const RewriteValidator validator(analyzer);

    int settled_sets = 0;
    for (int round = 0; round < 3000; ++round) {
        QueryAnalysisOptions options;
        options.deduplicate_alternatives = below(2) == 0;
        for (std::size_t i = below(8) + 1; i > 0; --i) {
            options.rewrites.push_back({phrase(), phrase(), static_cast<RewriteKind>(below(3))});
        }
        const RewriteValidationResult result = validator.validate(options);
        for (const RewriteValidationIssue& issue : result.issues) {
            ASSERT_EQ(issue.severity, severity_of(issue.code)) << to_string(issue);
        }
        const bool unsettled = std::any_of(result.issues.begin(), result.issues.end(), [](const RewriteValidationIssue& issue) {
            return issue.code == RewriteValidationCode::CANONICAL_CYCLE ||
                   issue.code == RewriteValidationCode::CONFLICTING_CANONICAL_TARGET;
        });
        if (unsettled) continue;
        ++settled_sets;

        const QueryAnalyzer query_analyzer(analyzer, options);
        for (const RewriteDefinition& rule : options.rewrites) {
            for (const std::string& side : {rule.match, rule.rewrite}) {
                const std::vector<std::string> once = query_analyzer.apply_canonical_rewrites(analyzer.analyze_terms(side));
                ASSERT_EQ(query_analyzer.apply_canonical_rewrites(once), once)
                    << "round " << round << " side {" << side << "} rules " << to_string(options.rewrites);
            }
        }
    }
    // The generator must keep producing rule sets that the property applies to.
    EXPECT_GT(settled_sets, 300);
}

}  // namespace
