#include <korvanta/query/rule_warnings.hpp>

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/rule_file_loader.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

// "NAME@LINE: message" for each hint on a file's own text.
std::vector<std::string> file_hints_on(std::string_view text) {
    std::vector<std::string> out;
    for (const query::RuleHint& hint : query::file_hints("top.rules", text)) {
        out.push_back(hint.name + "@" + std::to_string(hint.line) + ": " + hint.message);
        if (hint.file != "top.rules") out.push_back("file " + hint.file);
    }
    return out;
}

TEST(RuleHints, EachFileHintOnASmallFixture) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::string bom_hint =
        "byte-order-mark@1: the file starts with a UTF-8 byte-order mark, which the loader keeps as part of the "
        "first statement; save the file without it";
    const std::string include_as_rule = " is read as an include statement, not as a rule for the word 'include'; "
                                        "write 'include=>' without a space for the rule";
    const std::string include_runs_on =
        "missing-semicolon@1: the include statement runs on to a later line that holds a rule: probably a missing ';' "
        "(the path takes in that line)";
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBFnyc -> new york;", {bom_hint}},
        // A '#' after a word cuts it, whatever the script; the word is the whole run before it.
        {"x => y;\nc# => csharp\nd => e;",
         {"comment-cuts-word@2: '#' right after 'c' starts a comment that drops the rest of the line (a rule such as "
          "'c#' cannot be written)"}},
        {"a => b;\nf_sharp2# => x;\n\xC3\xA9t\xC3\xA9# => summer;",
         {"comment-cuts-word@2: '#' right after 'f_sharp2' starts a comment that drops the rest of the line (a rule "
          "such as 'f_sharp2#' cannot be written)",
          "comment-cuts-word@3: '#' right after '\xC3\xA9t\xC3\xA9' starts a comment that drops the rest of the line (a "
          "rule such as '\xC3\xA9t\xC3\xA9#' cannot be written)"}},
        // The ';' meant to end a statement sits in its comment, and a later line joins it.
        {"c# => csharp;\nc++ => cplusplus;\n",
         {"comment-cuts-word@1: '#' right after 'c' starts a comment that drops the rest of the line (a rule such as "
          "'c#' cannot be written)",
          "semicolon-in-comment@1: the ';' on this line is inside the comment that '#' starts, so the statement does "
          "not end here: line 2 joined it, and 'c c++ => cplusplus' is read as one rule"}},
        {"x => y  # the end; of it\n\n  # a note\nz => w;\n",
         {"semicolon-in-comment@1: the ';' on this line is inside the comment that '#' starts, so the statement does "
          "not end here: line 4 joined it, and 'x => y z => w' is read as one rule"}},
        // The quoted rule uses double quotes around a single quote and escapes what does not print.
        {"it's => it is  # done;\nq\x01 => r;",
         {"semicolon-in-comment@1: the ';' on this line is inside the comment that '#' starts, so the statement does "
          "not end here: line 2 joined it, and \"it's => it is q\\x01 => r\" is read as one rule"}},
        // Include statements that run on into a rule, or that read like a rule for "include".
        {"include other.rules\ntv => television;", {include_runs_on}},
        {"x -> y;\ninclude => z;", {"include-as-rule@2: 'include => z'" + include_as_rule}},
        {"include\t\xE3\x80\x80-> z\n  more;", {"include-as-rule@1: 'include\\t\\u3000-> z\\n  more'" + include_as_rule}},
        // Ill-formed UTF-8 reads as U+FFFD, which is no word character.
        {"\xFF# => x;\nab\xC3# => y;", {}},
        // Intended forms: comments after complete statements, whole-line comments, a ';' at a line's
        // end, an include with a path, "include=>" as a rule.
        {"# comment; with => operators -> inside\nnyc -> new york city;  # trailing note; with a semicolon\n"
         "laptop =>  # a note; about it\n  notebook;\ninclude \"sub/more rules.txt\"\n;include-> x;\n"
         "includes => y;\r\nc => d; # ok\r\n",
         {}},
        {"", {}},
    };
    for (const Case& row : cases) EXPECT_EQ(file_hints_on(row.text), row.expected) << row.text;
}

TEST(RuleHints, FileHintsReadOnlyRegularFiles) {
    std::string pattern = (fs::temp_directory_path() / "korvanta file hints XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "a.rules", std::ios::binary) << "\xEF\xBB\xBFx => y;";
    std::ofstream(dir / "b.rules", std::ios::binary) << "c# => csharp\n";
    fs::create_directory(dir / "folder.rules");
    const std::string fifo = (dir / "pipe.rules").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Missing files, directories and FIFOs are passed over (a FIFO would wait for a writer).
    const std::vector<std::string> files = {(dir / "b.rules").string(), (dir / "missing.rules").string(),
                                            (dir / "folder.rules").string(), fifo, (dir / "a.rules").string()};
    std::vector<std::string> found;
    for (const query::RuleHint& hint : query::rule_file_hints(files)) {
        found.push_back(fs::path(hint.file).filename().string() + ":" + std::to_string(hint.line) + " " + hint.name);
    }
    fs::remove_all(dir);
    EXPECT_EQ(found, (std::vector<std::string>{"b.rules:1 comment-cuts-word", "a.rules:1 byte-order-mark"}));
}

}  // namespace
