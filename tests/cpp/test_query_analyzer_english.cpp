#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>

#include "support/gtest_checks.hpp"
#include "support/rule_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvanta::EnglishAnalyzer;
using korvanta::query::AnalyzedQuery;
using korvanta::query::QueryAnalyzer;
using korvanta::testing::options_of;

struct EnglishRewriteCase {
    std::vector<std::string> rules;
    std::string query;
    std::string expected;
};

// Rules and clauses go through the same English chain, so they meet on stems: a rule
// written with inflected words fires on any clause that stems to the same sequence.
TEST(QueryAnalyzerEnglish, MatchesRulesAndClausesOnStems) {
    const std::vector<EnglishRewriteCase> cases = {
        // Inflection, case and punctuation vanish on both sides before matching.
        {{"running shoes => sneakers"}, "\"run shoe\"", "\"run shoe\"=[run shoe] =>[sneaker]"},
        {{"running shoes => sneakers"}, "-\"Running Shoes!\"", "-\"Running Shoes!\"=[run shoe] =>[sneaker]"},
        {{"running shoes => sneakers"}, "Running-Shoes", "Running-Shoes=[run shoe] =>[sneaker]"},
        // Still whole-clause: two words in two clauses match nothing.
        {{"running shoes => sneakers"}, "running shoes", "running=[run]; shoes=[shoe]"},
        // Stop words drop out of rules and clauses alike; their gaps do not matter.
        {{"Lord of the Rings -> lotr"}, "\"the lord, the rings\"", "\"the lord, the rings\"=[lotr]"},
        // Canonical rewrites yield stemmed terms, and chain on them.
        {{"TV -> television"}, "+TVs", "+TVs=[televis]"},
        {{"NYC -> New York", "new yorks -> big apple"}, "nyc", "nyc=[big appl]"},
        {{"McDonald's => burgers"}, "mcdonald", "mcdonald=[mcdonald] =>[burger]"},
        // An alternative that stems to the clause's own terms is a duplicate.
        {{"laptop => laptops", "laptop ~> notebook computers"}, "laptops",
         "laptops=[laptop] ~>[notebook comput]"},
        // Rules made of stop words never fire; clauses made of them keep their place.
        {{"the -> x", "x => of the"}, "the x", "the=[]; x=[x]"},
    };
    const EnglishAnalyzer analyzer;
    for (const EnglishRewriteCase& row : cases) {
        const QueryAnalyzer query_analyzer(analyzer, options_of(row.rules));
        const AnalyzedQuery result = query_analyzer.analyze(row.query);
        EXPECT_EQ(to_string(result), row.expected) << "query: " << row.query;
        EXPECT_EQ(query_analyzer.analyze(query_analyzer.parse(row.query)), result);
    }
}

TEST(QueryAnalyzerEnglish, CanonicalizesStemmedTermLists) {
    const EnglishAnalyzer analyzer;
    const QueryAnalyzer query_analyzer(analyzer, options_of({"running shoes -> sneakers", "the -> x"}));
    // Term lists are taken as already analyzed: the stems match, the inflected words do not.
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"run", "shoe"}), std::vector<std::string>{"sneaker"});
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"running", "shoes"}),
              (std::vector<std::string>{"running", "shoes"}));
    // The rule for the stop word was left out, so "the" passes unchanged; it stays in options().
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"the"}), std::vector<std::string>{"the"});
    EXPECT_EQ(query_analyzer.options().rewrites.size(), 2u);
}

}  // namespace
