#include <korvanta/query/rewrite_loader.hpp>

#include <korvanta/query/rewrite_load_error.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvanta::query::IncludeSite;
using korvanta::query::InvalidRewriteError;
using korvanta::query::LocatedRewrite;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteFileError;
using korvanta::query::RewriteLoadLocation;
using korvanta::query::RewriteSource;
using korvanta::query::RewriteKind;
using korvanta::query::RewriteLoader;

// The rules' text form, or the exception type and message of a failed load. Plain loads must
// throw the plain types, never the located ones.
template <typename Load>
std::string outcome(Load load) {
    try {
        return to_string(load());
    } catch (const std::exception& error) {
        if (dynamic_cast<const RewriteLoadLocation*>(&error) != nullptr) {
            return std::string("located error from a plain load: ") + error.what();
        }
        if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
            return std::string("invalid_argument: ") + error.what();
        }
        if (dynamic_cast<const std::runtime_error*>(&error) != nullptr) {
            return std::string("runtime_error: ") + error.what();
        }
        throw;
    }
}

// The same rendering for a load with sources, whose errors must be the located subclasses
// of the plain types.
std::string located_outcome(const fs::path& path) {
    try {
        std::vector<RewriteDefinition> rules;
        for (const LocatedRewrite& located : RewriteLoader().load_file_with_sources(path)) {
            rules.push_back(located.definition);
        }
        return to_string(rules);
    } catch (const InvalidRewriteError& error) {
        return std::string("invalid_argument: ") + error.what();
    } catch (const RewriteFileError& error) {
        return std::string("runtime_error: ") + error.what();
    } catch (const std::exception& error) {
        return std::string("unlocated error from a load with sources: ") + error.what();
    }
}

std::string parse_outcome(std::string_view text) {
    return outcome([&] { return RewriteLoader().parse(text); });
}

struct TextCase {
    std::string text;
    std::string expected;
};

TEST(RewriteLoaderParse, ReadsRulesFromText) {
    const std::vector<TextCase> cases = {
        // Nothing but whitespace, comments and semicolons yields no rules.
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"# rules\n;;\n", ""},
        // The three operators and their kinds, in statement order.
        {"nyc -> new york city; tv => television; laptop ~> computer",
         "[nyc] -> [new york city]; [tv] => [television]; [laptop] ~> [computer]"},
        {"a=>b", "[a] => [b]"},
        {"a->b;a~>b", "[a] -> [b]; [a] ~> [b]"},
        {"a -> b;;; c => d;", "[a] -> [b]; [c] => [d]"},
        // Only the ends of statements, matches and rewrites are trimmed, of all six ASCII
        // whitespace bytes; bytes of 0x80 and above are text in the C locale.
        {"  big   apple   =>   new york  ;", "[big   apple] => [new york]"},
        {"\t\v a \f=>\r\n b \t", "[a] => [b]"},
        {"\xA0" "a => b\xA0", "[\xA0" "a] => [b\xA0]"},
        {"\xEF\xBB\xBF" "a => b", "[\xEF\xBB\xBF" "a] => [b]"},
        // Line ends do not end statements.
        {"a => b\nc => d\n", "[a] => [b\nc => d]"},
        {"a =>\n  b;", "[a] => [b]"},
        // The operator that occurs first decides; later ones are rewrite text.
        {"wi-fi -> wifi", "[wi-fi] -> [wifi]"},
        {"a -> b => c", "[a] -> [b => c]"},
        {"a => b -> c", "[a] => [b -> c]"},
        {"a ~> b -> c => d", "[a] ~> [b -> c => d]"},
        {"x-y=z~>w=>v", "[x-y=z] ~> [w=>v]"},
        {"a >= b => c", "[a >= b] => [c]"},
        {"laptop => notebook, computer", "[laptop] => [notebook, computer]"},
        // Comments run from "#" to the line feed, wherever the "#" stands.
        {"a => b # note", "[a] => [b]"},
        {"a => b # note; c => d\ne => f", "[a] => [b \ne => f]"},
        {"a => b;\n# c => d;\ne ~> f", "[a] => [b]; [e] ~> [f]"},
        // Carriage returns are whitespace, but only line feeds end comments.
        {"a -> b;\r\nc => d # x\r\ne ~> f\r\n", "[a] -> [b]; [c] => [d \ne ~> f]"},
        {"a -> b\r# note\rc -> d\r", "[a] -> [b]"},
        // Statements that only begin with the keyword are rules.
        {"includes -> x", "[includes] -> [x]"},
        {"include-> x", "[include] -> [x]"},
        {"include=> x", "[include] => [x]"},
        {"Include => x", "[Include] => [x]"},
    };
    for (const TextCase& row : cases) {
        EXPECT_EQ(parse_outcome(row.text), row.expected) << "text: " << row.text;
    }
}

TEST(RewriteLoaderParse, RejectsFaultyTextWithTheFirstFault) {
    const std::string invalid = "invalid_argument: invalid rewrite statement: ";
    const std::string empty_side =
        "invalid_argument: rewrite statements require non-empty match and rewrite text";
    const std::string include_in_text =
        "invalid_argument: rewrite include statements are only supported when loading from a file";
    const std::vector<TextCase> cases = {
        // No operator, or too short to hold one; the message quotes the trimmed statement.
        {"x", invalid + "x"},
        {"  hello world ; a => b", invalid + "hello world"},
        {"-", invalid + "-"},
        {"a > b", invalid + "a > b"},
        {"a = > b", invalid + "a = > b"},
        {"a\n=\n>b", invalid + "a\n=\n>b"},
        {"c# => sharp", invalid + "c"},
        // An operator with nothing on one side.
        {"=> b", empty_side},
        {"a =>", empty_side},
        {"a => ;", empty_side},
        {"->", empty_side},
        {"a ~> # b", empty_side},
        // Include statements need a file, whatever follows the keyword.
        {"include \"other.rules\"", include_in_text},
        {"include", include_in_text},
        {"include    ;", include_in_text},
        {"include\"", include_in_text},
        {"include => x", include_in_text},
        // The earliest faulty statement is the one reported.
        {"a => b; x; => c", invalid + "x"},
        {"a => b; => c; x", empty_side},
        {"a => b; include x; y", include_in_text},
    };
    for (const TextCase& row : cases) {
        EXPECT_EQ(parse_outcome(row.text), row.expected) << "text: " << row.text;
    }
}

// Random texts built from the format's special pieces either fail with an invalid-argument
// error or give rules whose texts are trimmed, non-empty and cut at the first operator.
TEST(RewriteLoaderParse, RandomTextsKeepTheRuleInvariants) {
    const std::vector<std::string> pieces = {
        "a", "b c", " ", "\n", "\r", "\t", ";", "#", "=>", "~>", "->", "=", "-",
        "~", ">", "include", "\"", "\xC3\xA9", "\xA0", std::string(1, '\0'),
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    std::size_t rules_seen = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        std::vector<RewriteDefinition> rules;
        try {
            rules = RewriteLoader().parse(text);
        } catch (const std::invalid_argument&) {
            continue;
        }
        rules_seen += rules.size();
        for (const RewriteDefinition& rule : rules) {
            for (const std::string& side : {rule.match, rule.rewrite}) {
                ASSERT_FALSE(side.empty()) << text;
                EXPECT_FALSE(std::isspace(static_cast<unsigned char>(side.front()))) << text;
                EXPECT_FALSE(std::isspace(static_cast<unsigned char>(side.back()))) << text;
                EXPECT_EQ(side.find_first_of(";#"), std::string::npos) << text;
            }
            for (const std::string_view op : {"=>", "~>", "->"}) {
                EXPECT_EQ(rule.match.find(op), std::string::npos) << text;
            }
        }
    }
    EXPECT_GT(rules_seen, 100u);  // the generator does reach the rule paths
}

// Rule files in a fresh temporary directory whose name contains a space.
class RewriteLoaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvanta rules XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const fs::path& relative, std::string_view content) const {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string path_of(std::string_view relative) const { return (dir_ / relative).string(); }
    // Every file fixture also checks that a load with sources gives the same rules in the
    // same order, or the same error.
    std::string load(const fs::path& path) const {
        const std::string plain = outcome([&] { return RewriteLoader().load_file(path); });
        EXPECT_EQ(located_outcome(path), plain) << "file: " << path;
        return plain;
    }

    fs::path dir_;
};

TEST_F(RewriteLoaderFiles, IncludeFormsResolveAgainstTheIncludingFile) {
    write("other.rules", "o -> x");
    write("my rules.txt", "space => y");
    write("sub/inner.rules", "inner -> i; include leaf.rules");
    write("sub/leaf.rules", "sub leaf -> l");
    write("leaf.rules", "top leaf -> l");
    const fs::path absolute = write("elsewhere/abs.rules", "abs ~> z");
    const fs::path top = write("top.rules",
                               "before -> 1;\n"
                               "include other.rules;\n"
                               "include \"other.rules\";\n"
                               "include\"other.rules\"\n;"
                               "include \"my rules.txt\";\n"
                               "include   my rules.txt  ;\n"
                               "include " + absolute.string() + ";\n"
                               "include sub/inner.rules;\n"
                               "include=> x;\n"
                               "after -> 2\n");
    EXPECT_EQ(load(top),
              "[before] -> [1]; [o] -> [x]; [o] -> [x]; [o] -> [x]; [space] => [y]; [space] => [y]; [abs] ~> [z]; "
              "[inner] -> [i]; [sub leaf] -> [l]; [include] => [x]; [after] -> [2]");
}

TEST_F(RewriteLoaderFiles, SharedFileIncludedTwiceAppearsTwice) {
    write("common.rules", "c => common");
    write("left.rules", "l -> left; include common.rules");
    write("right.rules", "include \"common.rules\"; r -> right");
    const fs::path top = write("top.rules", "t1 -> 1; include left.rules; include right.rules; t2 -> 2");
    EXPECT_EQ(load(top), "[t1] -> [1]; [l] -> [left]; [c] => [common]; [c] => [common]; [r] -> [right]; [t2] -> [2]");
}

TEST_F(RewriteLoaderFiles, LineEndsOfAnyKindGiveTheSameRules) {
    write("other.rules", "o -> x");
    const std::string expected = "[a] -> [b]; [c] => [d]; [o] -> [x]; [e] ~> [f]";
    EXPECT_EQ(load(write("lf.rules", "# header\na -> b;\nc => d; # note\ninclude other.rules;\ne ~> f\n")),
              expected);
    EXPECT_EQ(load(write("crlf.rules",
                         "# header\r\na -> b;\r\nc => d; # note\r\ninclude other.rules;\r\ne ~> f\r\n")),
              expected);
    // With carriage returns alone, the header comment runs to the end of the file.
    EXPECT_EQ(load(write("cr.rules", "a -> b;\rc => d;\r# header\re ~> f\r")), "[a] -> [b]; [c] => [d]");
}

TEST_F(RewriteLoaderFiles, FaultsInFilesAreReportedWithTheirKind) {
    write("other.rules", "o -> x; broken");
    const std::string missing_path =
        "invalid_argument: rewrite include statement is missing a path";
    const std::string missing_quote =
        "invalid_argument: rewrite include path must end with a quote";
    const std::vector<TextCase> cases = {
        {"include", missing_path},
        {"include    ", missing_path},
        {"a -> b; include # other.rules", missing_path},
        {"include \"", missing_quote},
        {"include \"a.rules", missing_quote},
        {"include a.rules\"", "runtime_error: failed to open rewrite file: " + path_of("a.rules\"")},
        // A fault inside an included file ends the whole load.
        {"a -> b; include other.rules; c -> d", "invalid_argument: invalid rewrite statement: broken"},
        // "=> x" after the keyword is a path, not a rule.
        {"include => x", "runtime_error: failed to open rewrite file: " + path_of("=> x")},
    };
    for (const TextCase& row : cases) {
        EXPECT_EQ(load(write("top.rules", row.text)), row.expected) << "file: " << row.text;
    }
}

TEST_F(RewriteLoaderFiles, IncludeCyclesNameTheFileSeenTwice) {
    const std::string cyclic = "invalid_argument: cyclic rewrite include detected for file: ";
    const fs::path a = write("a.rules", "a -> 1; include b.rules");
    const fs::path b = write("b.rules", "b -> 2; include a.rules");
    const fs::path self = write("self.rules", "s -> 3; include self.rules");
    EXPECT_EQ(load(a), cyclic + a.string());
    EXPECT_EQ(load(b), cyclic + b.string());
    EXPECT_EQ(load(self), cyclic + self.string());

    // Identities are normalized lexically: "sub/.." needs no directory "sub", and the
    // message names the normalized path.
    const std::vector<std::string> spellings = {"sub/../lexical.rules", "./lexical.rules",
                                                ".//lexical.rules", "\"sub/./../lexical.rules\""};
    for (const std::string& spelling : spellings) {
        const fs::path lexical = write("lexical.rules", "include " + spelling);
        EXPECT_EQ(load(lexical), cyclic + lexical.string()) << spelling;
        EXPECT_EQ(load(dir_ / "nowhere" / ".." / "lexical.rules"), cyclic + lexical.string());
    }
}

TEST_F(RewriteLoaderFiles, UnopenableFilesNameTheirNormalizedAbsolutePath) {
    const std::string cannot_open = "runtime_error: failed to open rewrite file: ";
    EXPECT_EQ(load(dir_ / "missing.rules"), cannot_open + path_of("missing.rules"));
    EXPECT_EQ(load(dir_ / "sub" / ".." / "missing.rules"), cannot_open + path_of("missing.rules"));
    EXPECT_EQ(load("korvanta-missing.rules"),
              cannot_open + (fs::current_path() / "korvanta-missing.rules").string());
    EXPECT_EQ(load(write("top.rules", "a -> b; include \"gone.rules\"")),
              cannot_open + path_of("gone.rules"));
    // A directory is not a rule file, also when an empty quoted path names the including
    // file's own directory.
    EXPECT_EQ(load(dir_), cannot_open + dir_.string());
    EXPECT_EQ(load(write("top.rules", "a -> b; include \"\"")), cannot_open + dir_.string() + "/");
}

TEST_F(RewriteLoaderFiles, OnlyRegularFilesNamedByTheWholePathAreRead) {
    const std::string cannot_open = "runtime_error: failed to open rewrite file: ";
    write("real.rules", "real -> r");
    // A NUL byte ends the path for the operating system; the path as given names no file.
    // The message spells the NUL out, since a message would end at it.
    const std::string with_nul = path_of("real.rules") + std::string("\0does-not-exist", 15);
    EXPECT_EQ(load(with_nul), cannot_open + path_of("real.rules") + "\\0does-not-exist");
    const std::string included = "include \"real.rules" + std::string("\0x\"", 3);
    EXPECT_EQ(load(write("top.rules", included)), cannot_open + path_of("real.rules") + "\\0x");

    // A FIFO would block the open until a writer comes; /dev/zero would never end.
    ASSERT_EQ(mkfifo(path_of("fifo.rules").c_str(), 0600), 0);
    EXPECT_EQ(load(write("top.rules", "a -> b; include fifo.rules")),
              cannot_open + path_of("fifo.rules"));
    EXPECT_EQ(load(write("top.rules", "a -> b; include /dev/zero")), cannot_open + "/dev/zero");

    // Symbolic links are followed: to a rule file it loads, to a directory it does not.
    fs::create_symlink(path_of("real.rules"), dir_ / "link.rules");
    fs::create_directory_symlink(dir_, dir_ / "dir-link");
    EXPECT_EQ(load(write("top.rules", "include link.rules")), "[real] -> [r]");
    EXPECT_EQ(load(dir_ / "dir-link"), cannot_open + path_of("dir-link"));
}

#if !defined(KORVANTA_TEST_SANITIZED)
// Under an address-space limit smaller than a rule file, reading it must fail with the memory
// error rather than return the rules before the point where memory ran out. The file is
// sparse, so it costs no disk, and the load runs in a child process so the limit stays there.
// (Sanitizers reserve their shadow memory up front and cannot run under such a limit.)
TEST_F(RewriteLoaderFiles, FileLargerThanTheMemoryLimitRaisesTheMemoryError) {
    constexpr off_t file_size = off_t{2} << 30;
    constexpr rlim_t address_space_limit = rlim_t{3} << 29;  // 1.5 GiB
    const std::string path = path_of("huge.rules");
    {
        std::ofstream(path, std::ios::binary) << "a -> b;#";
        fs::resize_file(path, static_cast<std::uintmax_t>(file_size) - 8);
        std::ofstream(path, std::ios::binary | std::ios::app) << "\nc -> d;";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{address_space_limit, address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        try {
            const std::vector<RewriteDefinition> rules = RewriteLoader().load_file(path);
            _exit(rules.size() == 2 ? 4 : 1);  // 4: the limit did not bite, 1: rules lost
        } catch (const std::bad_alloc&) {
            _exit(0);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the address-space limit had no effect here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: rules silently lost, 2: another error, 3: no limit";
}
#endif

// A source as "file:line:column [statement] via file:line > file:line", with paths relative
// to the fixture directory.
class RewriteSources : public RewriteLoaderFiles {
protected:
    std::string relative(const std::string& file) const {
        return fs::path(file).lexically_relative(dir_).string();
    }
    std::string render_source(const RewriteSource& source) const {
        std::string out = relative(source.file) + ":" + std::to_string(source.line) + ":" +
                          std::to_string(source.column) + " [" + source.statement + "]";
        for (std::size_t i = 0; i < source.include_chain.size(); ++i) {
            const IncludeSite& site = source.include_chain[i];
            out += (i == 0 ? " via " : " > ") + relative(site.file) + ":" + std::to_string(site.line);
        }
        return out;
    }
    std::vector<std::string> sources(const fs::path& path) const {
        std::vector<std::string> rendered;
        for (const LocatedRewrite& located : RewriteLoader().load_file_with_sources(path)) {
            rendered.push_back(render_source(located.source));
        }
        return rendered;
    }
    // "InvalidRewriteError|RewriteFileError: message @ location" for a failing load.
    std::string located_error(const fs::path& path) const {
        try {
            RewriteLoader().load_file_with_sources(path);
        } catch (const InvalidRewriteError& error) {
            return std::string("InvalidRewriteError: ") + error.what() + " @ " + render_source(error.where());
        } catch (const RewriteFileError& error) {
            return std::string("RewriteFileError: ") + error.what() + " @ " + render_source(error.where());
        }
        return "no error";
    }
};

TEST_F(RewriteSources, RulesSayWhereTheyWereWrittenTwoIncludesDeep) {
    write("leaf.rules", "\n\n   l => leaf # note; not => a rule\n");
    write("sub/mid.rules", "m -> n;\ninclude ../leaf.rules\n;x ~> y");
    const fs::path top = write("top.rules",
                               "# header\n"
                               "a -> b;  c => d;\n"
                               "include \"sub/mid.rules\";\n"
                               "  multi =>\r\n  line;\n"
                               "\xEF\xBB\xBF" "bom => x");
    EXPECT_EQ(load(top), "[a] -> [b]; [c] => [d]; [m] -> [n]; [l] => [leaf]; [x] ~> [y]; [multi] => [line]; [\xEF\xBB\xBF" "bom] => [x]");
    const std::vector<std::string> expected = {
        "top.rules:2:1 [a -> b]",
        "top.rules:2:10 [c => d]",
        "sub/mid.rules:1:1 [m -> n] via top.rules:3",
        "leaf.rules:3:4 [l => leaf] via top.rules:3 > sub/mid.rules:2",
        "sub/mid.rules:3:2 [x ~> y] via top.rules:3",
        "top.rules:4:3 [multi =>\r\n  line]",
        "top.rules:6:1 [\xEF\xBB\xBF" "bom => x]",
    };
    EXPECT_EQ(sources(top), expected);
}

TEST_F(RewriteSources, FilesIncludedTwiceGiveEachInclusionItsOwnChain) {
    write("common.rules", "c => common");
    write("left.rules", "\ninclude common.rules");
    const fs::path top = write("top.rules", "include left.rules;\ninclude common.rules");
    const std::vector<std::string> expected = {
        "common.rules:1:1 [c => common] via top.rules:1 > left.rules:2",
        "common.rules:1:1 [c => common] via top.rules:2",
    };
    EXPECT_EQ(sources(top), expected);
}

TEST_F(RewriteSources, LoadErrorsSayWhereTheLoadFailed) {
    struct ErrorCase {
        std::string top;
        std::string expected;  // with "DIR" for the fixture directory
    };
    write("mid.rules", "ok -> 1;\n\n  broken;");
    write("cycle.rules", "c -> 1;\ninclude top.rules");
    const std::vector<ErrorCase> cases = {
        // A fault in a statement: the statement, in its file, with the includes above it.
        {"a -> b;\ninclude mid.rules",
         "InvalidRewriteError: invalid rewrite statement: broken @ mid.rules:3:3 [broken] via top.rules:2"},
        {"a -> b;\n  x =>\n ;",
         "InvalidRewriteError: rewrite statements require non-empty match and rewrite text @ top.rules:2:3 [x =>]"},
        {"\n\ninclude \"open", "InvalidRewriteError: rewrite include path must end with a quote @ top.rules:3:1 [include \"open]"},
        // A file that cannot be loaded: the include statement that named it.
        {"a -> b;\n include gone.rules;",
         "RewriteFileError: failed to open rewrite file: DIR/gone.rules @ top.rules:2:2 [include gone.rules]"},
        {"include cycle.rules",
         "InvalidRewriteError: cyclic rewrite include detected for file: DIR/top.rules @ cycle.rules:2:1 "
         "[include top.rules] via top.rules:1"},
    };
    for (const ErrorCase& row : cases) {
        std::string expected = row.expected;
        for (std::size_t at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR")) {
            expected.replace(at, 3, dir_.string());
        }
        const fs::path top = write("top.rules", row.top);
        EXPECT_EQ(located_error(top), expected) << "file: " << row.top;
        load(top);  // and the plain load fails alike
    }
    // The file given to the load has no statement to point at.
    EXPECT_EQ(located_error(dir_ / "missing.rules"),
              "RewriteFileError: failed to open rewrite file: " + path_of("missing.rules") + " @ missing.rules:0:0 []");
}

// Files stay open while their statements and includes are processed, so a chain deeper
// than the open-file limit ends with the open error for the first file past the limit.
// The chain is walked without recursion, so depth never exhausts the native stack.
class IncludeChain : public RewriteLoaderFiles {
protected:
    static std::string name(int i) { return "chain" + std::to_string(i) + ".rules"; }

    void write_chain(int depth) {
        for (int i = 0; i < depth; ++i) {
            std::string content = "r";
            content.append(std::to_string(i)).append(" -> s;\ninclude ").append(name(i + 1));
            write(name(i), content);
        }
        write(name(depth), "end -> here");
    }

    // Loads the chain under a soft open-file limit; returns the error message, if any.
    std::string load_with_file_limit(rlim_t limit, std::vector<RewriteDefinition>& rules,
                                     bool with_sources = false) {
        rlimit saved{};
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit changed = saved;
        changed.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &changed), 0);
        std::string error;
        try {
            if (with_sources) {
                for (LocatedRewrite& located : RewriteLoader().load_file_with_sources(dir_ / name(0))) {
                    rules.push_back(std::move(located.definition));
                }
            } else {
                rules = RewriteLoader().load_file(dir_ / name(0));
            }
        } catch (const std::exception& caught) {
            error = caught.what();
        }
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        return error;
    }
};

TEST_F(IncludeChain, DeeperThanTheOpenFileLimitEndsWithTheOpenError) {
#if defined(KORVANTA_TEST_SANITIZED)
    // The sanitizers' own checks need file descriptors (a pipe to probe memory) and report
    // false faults once none are left.
    GTEST_SKIP() << "sanitizer runtimes cannot run out of file descriptors";
#endif
    write_chain(200);
    std::vector<RewriteDefinition> rules;
    const std::string error = load_with_file_limit(64, rules);
    const std::string prefix = "failed to open rewrite file: " + (dir_ / "chain").string();
    ASSERT_EQ(error.substr(0, prefix.size()), prefix);
    // The failing file lies inside the chain, well before its end.
    const int failing = std::stoi(error.substr(prefix.size()));
    EXPECT_GT(failing, 0);
    EXPECT_LT(failing, 64);
    EXPECT_TRUE(rules.empty());
    // A load with sources keeps the same files open and fails at the same file.
    EXPECT_EQ(load_with_file_limit(64, rules, true), error);
    EXPECT_TRUE(rules.empty());
}

TEST_F(IncludeChain, DeepChainWithinTheLimitLoadsInOrder) {
    constexpr int depth = 10000;
    rlimit limits{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limits), 0);
    if (limits.rlim_max != RLIM_INFINITY && limits.rlim_max < depth + 64) {
        GTEST_SKIP() << "hard open-file limit " << limits.rlim_max << " is below the chain depth";
    }
    write_chain(depth);
    std::vector<RewriteDefinition> rules;
    ASSERT_EQ(load_with_file_limit(depth + 64, rules), "");
    ASSERT_EQ(rules.size(), static_cast<std::size_t>(depth) + 1);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(rules[i].match, std::string("r").append(std::to_string(i)));
    }
    EXPECT_EQ(rules.back().match, "end");
}

}  // namespace
