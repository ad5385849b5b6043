#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/query_explanation.hpp>

#include "support/gtest_checks.hpp"
#include "support/linear_rewrite_reference.hpp"
#include "support/rule_notation.hpp"
#include "support/simple_analyzers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::Analyzer;
using korvanta::Token;
using korvanta::query::AnalyzedAlternative;
using korvanta::query::AnalyzedClause;
using korvanta::query::AnalyzedQuery;
using korvanta::query::ClauseOccur;
using korvanta::query::ParsedClause;
using korvanta::query::ParsedQuery;
using korvanta::query::QueryAnalysisOptions;
using korvanta::query::QueryAnalyzer;
using korvanta::query::QueryParser;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using korvanta::testing::LinearRewriteReference;
using korvanta::testing::SplitLowercaseAnalyzer;
using korvanta::testing::options_of;
using Terms = std::vector<std::string>;

struct RewriteCase {
    std::vector<std::string> rules;
    bool deduplicate;
    std::string query;
    std::string expected;
};

TEST(QueryAnalyzer, AppliesRewriteRulesTable) {
    const std::vector<RewriteCase> cases = {
        // Without rules the terms are the analyzer's; marker, quoting and raw text carry over.
        {{}, true, "+New -\"York  City\" pie", "+New=[new]; -\"York  City\"=[york city]; pie=[pie]"},
        // A canonical rule replaces the terms; the clause text stays as written.
        {{"nyc -> new york"}, true, "nyc pizza", "nyc=[new york]; pizza=[pizza]"},
        // Matching is on whole analyzed clauses, never on a part of one.
        {{"new york -> nyc"}, true, "\"new york\"", "\"new york\"=[nyc]"},
        {{"new york -> nyc"}, true, "new york", "new=[new]; york=[york]"},
        {{"new york -> nyc"}, true, "\"new york city\" \"york\"",
         "\"new york city\"=[new york city]; \"york\"=[york]"},
        {{"New York -> nyc"}, true, "\"NEW  york\"", "\"NEW  york\"=[nyc]"},
        // Canonical rules chain, whichever of the two comes first.
        {{"nyc -> new york", "new york -> new york city"}, true, "nyc", "nyc=[new york city]"},
        {{"new york -> new york city", "nyc -> new york"}, true, "nyc", "nyc=[new york city]"},
        // A cycle stops after R rewrites, R counting compiled rules of every kind.
        {{"a -> b", "b -> a"}, true, "a b", "a=[a]; b=[b]"},
        {{"a -> b", "b -> a", "x -> y"}, true, "a b", "a=[b]; b=[a]"},
        {{"a -> b", "b -> a", "x => y"}, true, "a b", "a=[b]; b=[a]"},
        {{"a -> b", "b -> a", "x ~> y"}, true, "a b", "a=[b]; b=[a]"},
        {{"a -> b", "b -> c", "c -> a"}, true, "a", "a=[a]"},
        {{"a -> b", "b -> c", "c -> a", "x -> y"}, true, "a", "a=[b]"},
        // Rules that analyze to nothing are not compiled and do not count in R.
        {{"a -> b", "b -> a", "the -> y"}, true, "a b", "a=[a]; b=[b]"},
        {{"a -> b", "b -> a", "x -> the"}, true, "a b", "a=[a]; b=[b]"},
        // A no-op canonical rule is passed over, so a later rule with the same match fires.
        {{"tv -> TV", "tv -> television"}, true, "tv", "tv=[television]"},
        // The first matching canonical rule wins.
        {{"tv -> television", "tv -> telly"}, true, "tv", "tv=[television]"},
        // Alternatives match the terms after canonical rewriting, not before.
        {{"nyc -> new york", "new york => big apple"}, true, "nyc", "nyc=[new york] =>[big apple]"},
        {{"nyc -> new york", "nyc => big apple"}, true, "nyc", "nyc=[new york]"},
        // Alternatives never feed further rules.
        {{"a => b", "b => c", "b -> c"}, true, "a", "a=[a] =>[b]"},
        // Alternatives keep rule order, each with its rule's kind.
        {{"laptop => notebook", "laptop ~> computer"}, true, "laptop",
         "laptop=[laptop] =>[notebook] ~>[computer]"},
        {{"laptop ~> computer", "laptop => notebook"}, true, "laptop",
         "laptop=[laptop] ~>[computer] =>[notebook]"},
        // Deduplication drops repeats of an earlier alternative and of the clause's terms.
        {{"laptop => notebook", "laptop ~> notebook"}, true, "laptop", "laptop=[laptop] =>[notebook]"},
        {{"laptop => Laptop"}, true, "laptop", "laptop=[laptop]"},
        {{"nyc -> new york", "new york => New York"}, true, "nyc", "nyc=[new york]"},
        // ... and compares whole sequences, not joined text.
        {{"laptop => notebook", "laptop => note book"}, true, "laptop",
         "laptop=[laptop] =>[notebook] =>[note book]"},
        // Without deduplication every matching rule adds its alternative.
        {{"laptop => notebook", "laptop ~> notebook"}, false, "laptop",
         "laptop=[laptop] =>[notebook] ~>[notebook]"},
        {{"laptop => Laptop"}, false, "laptop", "laptop=[laptop] =>[laptop]"},
        // A rule with a side that analyzes to nothing never fires; a clause that analyzes to
        // nothing keeps its place and matches no rule.
        {{"the -> x", "laptop => the", "laptop ~> the the"}, true, "-the laptop", "-the=[]; laptop=[laptop]"},
        {{"the -> x", "x => y"}, false, "\"the\"", "\"the\"=[]"},
        // Dropped words vanish before matching, in rules and clauses alike.
        {{"the laptop => notebook"}, true, "\"The laptop\"", "\"The laptop\"=[laptop] =>[notebook]"},
    };
    const SplitLowercaseAnalyzer analyzer({"the"});
    for (const RewriteCase& row : cases) {
        const QueryAnalyzer query_analyzer(analyzer, options_of(row.rules, row.deduplicate));
        const AnalyzedQuery result = query_analyzer.analyze(row.query);
        EXPECT_EQ(to_string(result), row.expected) << "query: " << row.query;
        EXPECT_EQ(result.text, row.query);
    }
}

TEST(QueryAnalyzer, KeepsEveryRuleInOptions) {
    const SplitLowercaseAnalyzer analyzer({"the"});
    const QueryAnalyzer query_analyzer(analyzer,
                                       options_of({"the -> x", "a => the", "a ~> b", "a -> a"}, false));
    const QueryAnalysisOptions& stored = query_analyzer.options();
    ASSERT_EQ(stored.rewrites.size(), 4u);
    EXPECT_EQ(stored.rewrites[0].match, "the");
    EXPECT_EQ(stored.rewrites[1].rewrite, "the");
    EXPECT_EQ(stored.rewrites[2].kind, RewriteKind::EXPANSION);
    EXPECT_EQ(stored.rewrites[3].kind, RewriteKind::CANONICAL);
    EXPECT_FALSE(stored.deduplicate_alternatives);
}

TEST(QueryAnalyzer, AppliesCanonicalRewritesToTermLists) {
    const SplitLowercaseAnalyzer analyzer;
    const QueryAnalyzer query_analyzer(
        analyzer, options_of({"nyc -> new york", "new york -> new york city", "x => y"}));
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({}), Terms{});
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"nyc"}), (Terms{"new", "york", "city"}));
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"new", "york"}), (Terms{"new", "york", "city"}));
    // Terms are compared as given: no analysis happens here, so "NYC" matches nothing.
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"NYC"}), Terms{"NYC"});
    // The same bytes split differently are a different sequence.
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"newyork"}), Terms{"newyork"});
    // Equivalence rules never rewrite.
    EXPECT_EQ(query_analyzer.apply_canonical_rewrites({"x"}), Terms{"x"});

    const QueryAnalyzer without_rules(analyzer, QueryAnalysisOptions{});
    EXPECT_EQ(without_rules.apply_canonical_rewrites({"nyc", "x"}), (Terms{"nyc", "x"}));
}

TEST(QueryAnalyzer, AppendsAfterAlternativesAClauseAlreadyHolds) {
    const SplitLowercaseAnalyzer analyzer;
    const std::vector<std::string> rules = {"laptop => notebook", "laptop ~> computer"};
    AnalyzedClause prepared;
    prepared.occur = ClauseOccur::MUST;
    prepared.text = "Laptop";
    prepared.terms = {"laptop"};
    prepared.alternatives = {AnalyzedAlternative{{"notebook"}, RewriteKind::EXPANSION},
                             AnalyzedAlternative{{"laptop"}, RewriteKind::EQUIVALENT}};

    // Deduplication counts the alternatives held before the call; none is removed.
    AnalyzedClause clause = prepared;
    QueryAnalyzer(analyzer, options_of(rules)).append_rewrite_alternatives(clause);
    EXPECT_EQ(to_string(clause), "+Laptop=[laptop] ~>[notebook] =>[laptop] ~>[computer]");

    clause = prepared;
    QueryAnalyzer(analyzer, options_of(rules, false)).append_rewrite_alternatives(clause);
    EXPECT_EQ(to_string(clause),
              "+Laptop=[laptop] ~>[notebook] =>[laptop] =>[notebook] ~>[computer]");

    // Only the terms are matched, never the text; empty terms match nothing.
    AnalyzedClause empty;
    empty.text = "laptop";
    QueryAnalyzer(analyzer, options_of(rules)).append_rewrite_alternatives(empty);
    EXPECT_EQ(to_string(empty), "laptop=[]");
}

TEST(QueryAnalyzer, AnalyzesTextAsItsParse) {
    const SplitLowercaseAnalyzer analyzer({"the"});
    const QueryAnalyzer query_analyzer(
        analyzer, options_of({"nyc -> new york", "new york => big apple", "pizza ~> pie"}));
    for (const std::string query :
         {"", "  ", "nyc +pizza -\"the nyc\"", "\"new york\"pizza", "- \"unterminated nyc"}) {
        EXPECT_EQ(query_analyzer.parse(query).clauses.size(), QueryParser().parse(query).clauses.size());
        EXPECT_EQ(query_analyzer.analyze(query), query_analyzer.analyze(query_analyzer.parse(query)));
    }

    // A hand-built query need not be what the parser would produce.
    ParsedQuery by_hand;
    by_hand.text = "anything";
    by_hand.clauses = {ParsedClause{ClauseOccur::MUST_NOT, "NYC", false},
                       ParsedClause{ClauseOccur::SHOULD, "", true},
                       ParsedClause{ClauseOccur::SHOULD, "new york", false}};
    const AnalyzedQuery analyzed = query_analyzer.analyze(by_hand);
    EXPECT_EQ(analyzed.text, "anything");
    EXPECT_EQ(to_string(analyzed), "-NYC=[new york] =>[big apple]; \"\"=[]; new york=[new york] =>[big apple]");
}

// Fails on the text "boom" the way a text service's runtime error would.
class FailingAnalyzer final : public Analyzer {
protected:
    std::vector<Token> create_tokens(std::string_view text) const override {
        if (text == "boom") throw std::runtime_error("analysis failed");
        return {Token{std::string(text), 0, text.size(), 0, 1, false}};
    }
    void apply_token_filters(std::vector<Token>&) const override {}
    std::string normalize_text(std::string_view text) const override { return std::string(text); }
};

TEST(QueryAnalyzer, PropagatesAnalyzerErrors) {
    const FailingAnalyzer analyzer;
    EXPECT_THROW(QueryAnalyzer(analyzer, options_of({"boom -> x"})), std::runtime_error);
    EXPECT_THROW(QueryAnalyzer(analyzer, options_of({"x => boom"})), std::runtime_error);
    const QueryAnalyzer query_analyzer(analyzer, options_of({"x -> y"}));
    EXPECT_THROW(query_analyzer.analyze("x boom"), std::runtime_error);
    EXPECT_EQ(to_string(query_analyzer.analyze("x")), "x=[y]");
}

TEST(QueryAnalyzer, ExplainsWhichRulesFired) {
    struct ExplainCase {
        std::vector<std::string> rules;
        std::string query;
        std::string expected;  // per clause: analyzed terms, canonical rules, alternative rules
    };
    const std::vector<ExplainCase> cases = {
        // A chain lists its rules in the order they fired; the alternative matches its end.
        {{"nyc -> new york", "new york -> new york city", "new york city => big apple"}, "nyc",
         "[nyc] canonical [0, 1] alternatives [2]"},
        // A cycle fires each rule again until the pass limit.
        {{"a -> b", "b -> a"}, "a b", "[a] canonical [0, 1] alternatives [] | [b] canonical [1, 0] alternatives []"},
        {{"a -> b", "b -> a", "c => d"}, "a", "[a] canonical [0, 1, 0] alternatives []"},
        // A no-op rule is passed over; a deduplicated alternative has no producer.
        {{"tv -> TV", "tv -> television"}, "tv", "[tv] canonical [1] alternatives []"},
        {{"laptop => notebook", "laptop ~> notebook", "laptop => computer"}, "laptop",
         "[laptop] canonical [] alternatives [0, 2]"},
        // Indices count every rule, also those that analyze to nothing and never fire.
        {{"the -> x", "a => the", "a => b"}, "a the", "[a] canonical [] alternatives [2] | [] canonical [] alternatives []"},
    };
    const SplitLowercaseAnalyzer analyzer({"the"});
    for (const ExplainCase& row : cases) {
        const QueryAnalyzer query_analyzer(analyzer, options_of(row.rules));
        const korvanta::query::QueryExplanation explanation = query_analyzer.explain(row.query);
        EXPECT_EQ(explanation.query, query_analyzer.analyze(row.query)) << row.query;
        EXPECT_EQ(to_string(explanation), row.expected) << row.query;
        EXPECT_EQ(query_analyzer.explain(query_analyzer.parse(row.query)), explanation);
    }
}

TEST(QueryAnalyzer, MatchesLinearReferenceOnRandomRuleSets) {
    // A tiny vocabulary makes matches, chains, cycles and repeats frequent; "the" is dropped
    // and upper case folds onto lower case, so rules also collapse and go missing.
    const std::vector<std::string> words = {"a", "b", "c", "A", "B", "the"};
    const SplitLowercaseAnalyzer analyzer({"the"});
    std::mt19937 rng(5150);
    const auto below = [&rng](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
    };
    const auto phrase = [&](std::size_t max_words) {
        std::string text;
        const std::size_t count = below(max_words + 1);
        for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? " " : "") + words[below(words.size())];
        return text;
    };
    const auto term_list = [&]() {
        Terms terms(below(4));
        for (std::string& term : terms) term = words[below(3)];
        return terms;
    };

    for (int round = 0; round < 3000; ++round) {
        QueryAnalysisOptions options;
        options.deduplicate_alternatives = below(2) == 0;
        const std::size_t rule_count = below(9);
        for (std::size_t i = 0; i < rule_count; ++i) {
            options.rewrites.push_back(
                RewriteDefinition{phrase(3), phrase(3), static_cast<RewriteKind>(below(3))});
        }
        const QueryAnalyzer indexed(analyzer, options);
        const LinearRewriteReference reference(analyzer, options);

        for (int sample = 0; sample < 8; ++sample) {
            std::string query;
            const std::size_t clause_count = below(4);
            for (std::size_t i = 0; i < clause_count; ++i) {
                query += std::string(1, " +-"[below(3)]);
                // Appended piece by piece: GCC 12 misreads `"\"" + phrase(3)` as an overlapping copy.
                if (below(2) == 0) {
                    query += '"';
                    query += phrase(3);
                    query += "\" ";
                } else {
                    query += words[below(words.size())];
                    query += ' ';
                }
            }
            ASSERT_EQ(indexed.analyze(query), reference.analyze(query))
                << "round " << round << " query {" << query << "}";
            // Explaining finds the same rules as the reference's scans, around the very result
            // of analyze.
            const korvanta::query::QueryExplanation explanation = indexed.explain(query);
            ASSERT_EQ(explanation, reference.explain(query)) << "round " << round << " query {" << query << "}";
            ASSERT_EQ(explanation.query, indexed.analyze(query));

            const Terms terms = term_list();
            ASSERT_EQ(indexed.apply_canonical_rewrites(terms), reference.apply_canonical_rewrites(terms))
                << "round " << round << " terms " << ::testing::PrintToString(terms);

            AnalyzedClause clause;
            clause.terms = term_list();
            for (std::size_t i = below(3); i > 0; --i) {
                clause.alternatives.push_back(AnalyzedAlternative{term_list(), RewriteKind::EXPANSION});
            }
            AnalyzedClause expected = clause;
            indexed.append_rewrite_alternatives(clause);
            reference.append_rewrite_alternatives(expected);
            ASSERT_EQ(clause, expected) << "round " << round;
        }
    }
}

}  // namespace
