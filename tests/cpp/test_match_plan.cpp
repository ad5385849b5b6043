/*
 * Parses four rewrite rules, explains one query under them and compares the printed match plan as
 * a whole, so a change in wording, clause order or rule numbering fails the test. The same rule
 * list goes to the query analyzer and to located(), which keeps the rule indexes in the plan in
 * step with the rules that fired.
 */
#include <korvanta/query/match_plan.hpp>

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_loader.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvanta;
using query::LocatedRewrite;
using query::MatchPlan;
using query::plan_match;

// The rules as a file would give them: each statement on a line of its own in rules.txt.
std::vector<LocatedRewrite> located(const std::vector<query::RewriteDefinition>& rules) {
    std::vector<LocatedRewrite> out;
    for (std::size_t index = 0; index < rules.size(); ++index) {
        // Rule indexes count from 0 and file lines from 1: nyc => new york is rules[1] and prints
        // as rule 1 at /rules.txt:2.
        out.push_back(LocatedRewrite{rules[index], query::RewriteSource{"/rules.txt", index + 1, 1, {}, {}}});
    }
    return out;
}

TEST(MatchPlan, EachPhraseSaysWhichClauseAlternativeAndRuleItComesFrom) {
    const EnglishAnalyzer analyzer;
    query::QueryAnalysisOptions options;
    options.rewrites = query::RewriteLoader().parse("big apple -> nyc; nyc => new york; nyc ~> manhattan; tv => television");
    const query::QueryAnalyzer queries(analyzer, options);
    const MatchPlan plan = plan_match(queries.explain("+\"big apple\" -tv the"), located(options.rewrites));
    EXPECT_EQ(to_string(plan),
              "+\"big apple\": (\"=nyc\" OR \"=new\" + \"=york\" OR \"=manhattan\")\n"
              "  terms [nyc]\n"
              "  alternative 1 [new york] rule 1 (/rules.txt:2)\n"
              "  alternative 2 [manhattan] rule 2 (/rules.txt:3)\n"
              "-tv: (\"=tv\" OR \"=televis\")\n"
              "  terms [tv]\n"
              "  alternative 1 [televis] rule 3 (/rules.txt:4)\n"
              "the: (no terms)\n"
              "  terms []\n"
              "match: ((\"=nyc\" OR \"=new\" + \"=york\" OR \"=manhattan\")) NOT ((\"=tv\" OR \"=televis\"))");
    // The printed text names no rule for big apple becoming nyc, so the index of that rule, 0, is
    // checked on the clause itself.
    EXPECT_EQ(plan.clauses[0].canonical_rules, std::vector<std::size_t>{0});
}

}  // namespace
