// The library's text forms: what every test table compares against, so a form that lost a
// field or mixed up a kind would let faults through everywhere else.
#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/rewrite_loader.hpp>
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/term_extractor.hpp>
#include <korvanta/token.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvanta;
using namespace korvanta::query;

// Position comes before increment in the struct but after it in the text: position 1 with
// increment 2 prints as "+2@1". The two values differ so that a swap shows. A token with empty
// text still prints its offsets and numbers.
TEST(TextForms, TokensShowEveryField) {
    EXPECT_EQ(to_string(Token{"cat", 4, 8, 1, 2, false}), "cat[4,8)+2@1");
    EXPECT_EQ(to_string(Token{"running", 0, 7, 0, 1, true}), "running[0,7)+1@0*");
    EXPECT_EQ(to_string(Token{"", 3, 3, 5, 0, false}), "[3,3)+0@5");
    EXPECT_EQ(to_string(std::vector<Token>{}), "");
    EXPECT_EQ(to_string(std::vector<Token>{{"", 0, 0, 0, 1, false}, {"b", 1, 2, 1, 1, false}}),
              "[0,0)+1@0 b[1,2)+1@1");
}

// A value without an enumerator prints as the type name with the number in parentheses, and a
// negative number keeps its sign.
TEST(TextForms, EnumerationsShowTheirNamesAndStrayValues) {
    EXPECT_EQ(to_string(TermCharacterPolicy::ASCII_ALPHABETIC), "ASCII_ALPHABETIC");
    EXPECT_EQ(to_string(static_cast<TermCharacterPolicy>(7)), "TermCharacterPolicy(7)");
    EXPECT_EQ(to_string(ClauseOccur::MUST_NOT), "MUST_NOT");
    EXPECT_EQ(to_string(static_cast<ClauseOccur>(-1)), "ClauseOccur(-1)");
    EXPECT_EQ(to_string(RewriteKind::EXPANSION), "EXPANSION");
    EXPECT_EQ(to_string(static_cast<RewriteKind>(3)), "RewriteKind(3)");
    EXPECT_EQ(to_string(RewriteValidationSeverity::ERROR), "ERROR");
    EXPECT_EQ(to_string(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE), "SHADOWED_ALTERNATIVE_RULE");
    EXPECT_EQ(to_string(static_cast<RewriteValidationCode>(8)), "RewriteValidationCode(8)");
}

TEST(TextForms, OperatorTableCoversEveryKindOnce) {
    for (const RewriteKind kind : {RewriteKind::CANONICAL, RewriteKind::EQUIVALENT, RewriteKind::EXPANSION}) {
        // Counting entries instead of stopping at the first match catches a kind listed twice as
        // well as one left out.
        int entries = 0;
        for (const RewriteOperator& op : rewrite_operators) entries += op.kind == kind ? 1 : 0;
        EXPECT_EQ(entries, 1) << to_string(kind);
        // The loader reads each operator back as its kind.
        const std::string text = std::string("a ") + std::string(rewrite_operator(kind)) + " b";
        // A round trip for each kind: for EXPANSION the text is "a ~> b", which must parse to the
        // sides "a" and "b" with that same kind.
        EXPECT_EQ(RewriteLoader().parse(text), (std::vector<RewriteDefinition>{{"a", "b", kind}}));
    }
    // A kind outside the enumeration gets a placeholder operator.
    EXPECT_EQ(rewrite_operator(static_cast<RewriteKind>(9)), "?>");
}

TEST(TextForms, QueryRecordsRenderAsWrittenAndAsAnalyzed) {
    const ParsedQuery parsed{"+apple -\"pie crust\" x",
                             {{ClauseOccur::MUST, "apple", false},
                              {ClauseOccur::MUST_NOT, "pie crust", true},
                              {ClauseOccur::SHOULD, "x", false}}};
    EXPECT_EQ(to_string(parsed), "+apple -\"pie crust\" x");

    // The brackets make the sides readable even when a side starts with a space or contains an
    // operator itself, as "b => c" does.
    const std::vector<RewriteDefinition> rules = {{" a", "b => c", RewriteKind::CANONICAL},
                                                  {"x", "y", RewriteKind::EXPANSION}};
    EXPECT_EQ(to_string(rules), "[ a] -> [b => c]; [x] ~> [y]");

    // The query text is "ignored" and does not appear in the result, which shows that the form is
    // built from the clauses alone. A clause left with no terms still appears, as "the=[]".
    const AnalyzedQuery analyzed{"ignored",
                                 {{ClauseOccur::MUST, "New York", true, {"new", "york"},
                                   {{{"big", "apple"}, RewriteKind::EQUIVALENT}, {{"nyc"}, RewriteKind::EXPANSION}}},
                                  {ClauseOccur::SHOULD, "the", false, {}, {}}}};
    EXPECT_EQ(to_string(analyzed), "+\"New York\"=[new york] =>[big apple] ~>[nyc]; the=[]");
}

TEST(TextForms, ValidationRecordsShowIndicesAndAnalysis) {
    const RewriteValidationIssue issue{RewriteValidationSeverity::WARNING,
                                       RewriteValidationCode::SHADOWED_CANONICAL_RULE,
                                       {0, 1},
                                       "rule 1 is shadowed by earlier canonical rule 0"};
    EXPECT_EQ(to_string(issue),
              "WARNING SHADOWED_CANONICAL_RULE [0, 1]: rule 1 is shadowed by earlier canonical rule 0");
    // This also pins the default severity and code of an issue, so changing either default changes
    // the expected text.
    EXPECT_EQ(to_string(RewriteValidationIssue{}), "WARNING DUPLICATE_ALTERNATIVE_RULE []: ");
    // The analyzed terms differ from the written sides, so a form that printed one in place of the
    // other would fail.
    const ValidatedRewrite validated{2, {"TVs", "televisions", RewriteKind::EQUIVALENT}, {"tv"}, {"televis"}};
    EXPECT_EQ(to_string(validated), "2: [TVs] => [televisions] analyzed [tv] => [televis]");
}

TEST(TextForms, EqualityComparesEveryField) {
    const Token token{"cat", 4, 8, 1, 2, false};
    EXPECT_EQ(Token(token), token);
    // One copy for each field of Token, each changed below in that field alone. If equality
    // skipped a field, its variant would compare equal and fail; a new field needs another copy
    // here.
    std::vector<Token> variants(6, token);
    variants[0].text = "cats";
    variants[1].start_offset = 3;
    variants[2].end_offset = 9;
    variants[3].position = 2;
    variants[4].position_increment = 1;
    variants[5].keyword = true;
    for (const Token& variant : variants) EXPECT_NE(variant, token) << to_string(variant);

    const AnalyzedClause clause{ClauseOccur::SHOULD, "tv", false, {"tv"}, {{{"televis"}, RewriteKind::EQUIVALENT}}};
    AnalyzedClause other_kind = clause;
    // The change sits inside a nested alternative, so clause equality has to compare the elements
    // of the list and not just its size.
    other_kind.alternatives[0].kind = RewriteKind::EXPANSION;
    EXPECT_NE(other_kind, clause);
    AnalyzedClause quoted = clause;
    quoted.quoted = true;
    EXPECT_NE(quoted, clause);
}

}  // namespace
