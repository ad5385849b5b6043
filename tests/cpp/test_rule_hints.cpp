#include <korvanta/query/rule_warnings.hpp>

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/rule_file_loader.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvanta;

// "NAME@LINE: message" for each hint on the rules of one file, the directory shown as DIR.
std::vector<std::string> hints_on(const std::string& text) {
    std::string pattern = (fs::temp_directory_path() / "korvanta hints XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {"no temporary directory"};
    const fs::path dir = pattern;
    std::ofstream(dir / "top.rules", std::ios::binary) << text;
    const std::vector<query::LocatedRewrite> rules = query::RuleFileLoader().load(dir / "top.rules").rules;
    fs::remove_all(dir);
    const EnglishAnalyzer analyzer;
    query::QueryAnalysisOptions options;
    for (const auto& rule : rules) options.rewrites.push_back(rule.definition);
    const query::RewriteValidationResult validation = query::RewriteValidator(analyzer).validate(options);
    std::vector<std::string> out;
    for (const query::RuleHint& hint : query::rule_hints(rules, validation, query::QueryAnalyzer(analyzer, options))) {
        std::string message = hint.message;
        for (auto at = message.find(dir.string()); at != std::string::npos; at = message.find(dir.string())) {
            message.replace(at, dir.string().size(), "DIR");
        }
        out.push_back(hint.name + "@" + std::to_string(hint.line) + ": " + message);
    }
    return out;
}

TEST(RuleHints, EachHintOnASmallFixture) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Statement slips: a later operator on a later line, or on the same line.
        {"tv => television\nlaptop => notebook;",
         {"missing-semicolon@1: the statement runs on to line 2, which holds another '=>': probably a missing ';' "
          "(the rule's rewrite spans both lines)"}},
        {"a -> b;\nx => y => z;",
         {"operator-in-rewrite@2: the rewrite side 'y => z' holds the operator '=>': only the first operator of a "
          "statement counts"}},
        // What the validator's design leaves out.
        {"nyc -> new york;\nnyc => big apple;",
         {"alternative-never-fires@2: this alternative never fires: canonical rule 0 (DIR/top.rules:1) rewrites its "
          "match 'nyc' before alternatives are looked up"}},
        {"x -> y;\ny -> x;\ny -> z;",
         {"cycle-through-conflict@1: canonical rules 0, 1 (DIR/top.rules:1, DIR/top.rules:2) form a cycle through "
          "rules with conflicting targets, which the validator does not report; queries still rewrite around it"}},
        {"c++ => cplusplus;\nc ~> see;",
         {"same-analyzed-match@1: the different spellings 'c++' (DIR/top.rules:1), 'c' (DIR/top.rules:2) all "
          "analyze to the match 'c'"}},
        // Clean rules, a plain ring (the validator's own CANONICAL_CYCLE) and plain re-spellings
        // give no hint.
        {"nyc -> new york city;\nwi-fi -> wifi;\nlaptop =>\n  notebook;\nTV => television; tv ~> telly", {}},
        {"alpha -> beta; beta -> gamma; gamma -> alpha", {}},
    };
    for (const Case& row : cases) EXPECT_EQ(hints_on(row.text), row.expected) << row.text;
}

}  // namespace
