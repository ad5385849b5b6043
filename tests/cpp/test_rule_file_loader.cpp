/*
 * Loads rule files from disk and checks the rules, error texts and positions that the rule file
 * loader gives. The fixture makes a temporary directory for each test, which writes its files
 * there and loads the one at the top of the includes. Several tests compare the outcome as one
 * string, in which the random directory appears as DIR. They cover files that cannot be opened or
 * are not UTF-8, agreement with the plain loader, stamps that reveal later changes, limits on
 * files and statements, and stopping a load midway.
 */
#include <korvanta/query/rule_file_loader.hpp>

#include <korvanta/query/rewrite_load_error.hpp>
#include <korvanta/query/rewrite_loader.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvanta::query::describe_load_error;
using korvanta::query::RewriteLoader;
using korvanta::query::RuleFileEncodingError;
using korvanta::query::RuleFileLoader;
using korvanta::query::RuleFileSet;
using korvanta::query::RuleLoadInterrupted;
using korvanta::query::RuleLoadLimitError;
using korvanta::query::RuleLoadLimits;

class RuleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X's in place, so it needs a writable string. The spaces in
        // the name put spaces into the paths under test.
        std::string pattern = (fs::temp_directory_path() / "korvanta tool rules XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces a file of the same name, which tests use to change one. Binary mode keeps the bytes
    // as given, and the temporary stream closes at the end of its statement, so the file is
    // complete when the path is returned.
    fs::path write(const fs::path& relative, std::string_view content) const {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The rendered error with the fixture directory shown as DIR, or the number of rules.
    std::string outcome(const fs::path& path, const RuleFileLoader& loader = RuleFileLoader()) const {
        try {
            return std::to_string(loader.load(path).rules.size()) + " rules";
        } catch (const std::exception& error) {
            std::string text = describe_load_error(error);
            // An error can name more than one path, so the search repeats until none is left. It
            // ends because DIR does not contain the directory's path.
            for (std::size_t at = text.find(dir_.string()); at != std::string::npos;
                 at = text.find(dir_.string())) {
                text.replace(at, dir_.string().size(), "DIR");
            }
            return text;
        }
    }

    // Files dia0 ... dia<depth>, each including the next twice: 2^depth inclusions.
    fs::path multiplying_includes(int depth) const {
        for (int level = 0; level < depth; ++level) {
            const std::string next = "dia" + std::to_string(level + 1) + ".rules";
            write("dia" + std::to_string(level) + ".rules",
                  "d" + std::to_string(level) + " -> x;\ninclude \"" + next + "\";\ninclude \"" + next + "\"");
        }
        write("dia" + std::to_string(depth) + ".rules", "leaf -> x");
        return dir_ / "dia0.rules";
    }

    fs::path dir_;
};

TEST_F(RuleFiles, FaultsGiveOneLocatedVerdict) {
    write("good.rules", "a -> b");
    write("deep.rules", "ok -> 1;\n\ninclude missing.rules");
    write("mid.rules", "m -> 1;\ninclude deep.rules");
    write("latin1.rules", "caf\xE9 => coffee");
    write("nested.rules", "x -> y;\n  include \"latin1.rules\"");
    fs::create_directory(dir_ / "directory.rules");
    // Opening a fifo for reading normally waits for a writer, and there is none here, so the
    // loader has to turn it away rather than block the test.
    ASSERT_EQ(mkfifo((dir_ / "fifo.rules").c_str(), 0600), 0);
    struct Case {
        std::string top;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"good.rules", "1 rules"},
        // An open failure names the file and the reason; through an include, the include.
        {"absent.rules", "failed to open rewrite file: DIR/absent.rules (No such file or directory)"},
        {"directory.rules", "failed to open rewrite file: DIR/directory.rules (Is a directory)"},
        {"fifo.rules", "failed to open rewrite file: DIR/fifo.rules (not a regular file)"},
        {"top-of-mid.rules", "DIR/deep.rules:3: failed to open rewrite file: DIR/missing.rules (No such file or "
                             "directory)"},
        // Not UTF-8: the bad byte's line and column, in the file that holds it.
        {"latin1.rules", "DIR/latin1.rules:1:4: rule file is not UTF-8: ill-formed byte sequence from byte 0xe9"},
        {"nested.rules", "DIR/latin1.rules:1:4: rule file is not UTF-8: ill-formed byte sequence from byte 0xe9"},
    };
    write("top-of-mid.rules", "include mid.rules");
    for (const Case& row : cases) EXPECT_EQ(outcome(dir_ / row.top), row.expected) << row.top;
}

TEST_F(RuleFiles, OnlyWellFormedUtf8IsAccepted) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9 => coffee;\n\xF0\x9F\x98\x80 -> smile", "2 rules"},
        {"a -> b;\nx\xC3", "DIR/t.rules:2:2: rule file is not UTF-8: ill-formed byte sequence from byte 0xc3"},
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
        {"\xC0\xAF -> x", "DIR/t.rules:1:1: rule file is not UTF-8: ill-formed byte sequence from byte 0xc0"},
        {"ok ~> \xED\xA0\x80", "DIR/t.rules:1:7: rule file is not UTF-8: ill-formed byte sequence from byte 0xed"},
        {"# \xF4\x90\x80\x80", "DIR/t.rules:1:3: rule file is not UTF-8: ill-formed byte sequence from byte 0xf4"},
    };
    for (const Case& row : cases) {
        // Each row overwrites the same t.rules. Lines and columns count from 1: in "ok ~> " six
        // characters come before the bad byte, which puts it at column 7.
        EXPECT_EQ(outcome(write("t.rules", row.text)), row.expected) << row.text;
    }
    // The error says where, as the located errors do, and which byte.
    try {
        RuleFileLoader().load(write("t.rules", "a -> b;\n\n  x\xFF -> y"));
        FAIL() << "no error";
    } catch (const RuleFileEncodingError& error) {
        EXPECT_EQ(error.where().line, 3u);
        // Two spaces and an x come before the byte, hence column 4.
        EXPECT_EQ(error.where().column, 4u);
        EXPECT_EQ(error.byte(), 0xFF);
    }
}

TEST_F(RuleFiles, TheRulesAreThoseOfThePlainLoaderWithTheirSources) {
    write("common.rules", "c => common");
    write("left.rules", "l -> 1;\ninclude common.rules");
    const fs::path top = write("top.rules", "include left.rules;\nt ~> 2;\ninclude common.rules");
    const RuleFileSet loaded = RuleFileLoader().load(top);
    EXPECT_EQ(loaded.rules, RewriteLoader().load_file_with_sources(top));
    std::vector<std::string> files;
    for (const auto& stamp : loaded.files) files.push_back(fs::path(stamp.file).filename().string());
    // common.rules is included by left.rules and again by top.rules, but has one stamp, at the
    // place of its first inclusion.
    EXPECT_EQ(files, (std::vector<std::string>{"top.rules", "left.rules", "common.rules"}));
}

TEST_F(RuleFiles, StampsTellWhenAFileChanged) {
    write("inner.rules", "i -> 1");
    const fs::path top = write("top.rules", "include inner.rules");
    const RuleFileSet loaded = RuleFileLoader().load(top);
    ASSERT_EQ(loaded.files.size(), 2u);
    // Index 1 is inner.rules, opened second, and "i -> 1" is 6 bytes long.
    EXPECT_EQ(loaded.files[1].size, 6);
    EXPECT_FALSE(korvanta::query::rule_files_changed(loaded.files));

    // Same size, later time; then a different size; then gone.
    fs::last_write_time(dir_ / "inner.rules", fs::last_write_time(dir_ / "inner.rules") + std::chrono::seconds(5));
    // The size is still 6 here, so the time alone must give the change away.
    EXPECT_TRUE(korvanta::query::rule_files_changed(loaded.files));
    const RuleFileSet again = RuleFileLoader().load(top);
    EXPECT_FALSE(korvanta::query::rule_files_changed(again.files));
    write("inner.rules", "i -> 12");
    EXPECT_TRUE(korvanta::query::rule_files_changed(again.files));
    fs::remove(dir_ / "inner.rules");
    // A file that is gone keeps its place in the list, with a size of -1.
    EXPECT_EQ(korvanta::query::current_stamps(again.files)[1].size, -1);
}

TEST_F(RuleFiles, IncludesThatMultiplyStopAtTheFileBound) {
    // Without a bound, depth 30 would mean 2^31 - 1 inclusions, over two billion.
    const fs::path top = multiplying_includes(30);
    const auto started = std::chrono::steady_clock::now();
    try {
        RuleFileLoader().load(top);
        FAIL() << "no error";
    } catch (const RuleLoadLimitError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "rule load limit reached: more than 10000 files, counting each inclusion (max_files)");
        // Depth first, the 10,001st inclusion is dia29 as named by the second include (line 3)
        // of dia28, with the 28 files above dia28 in the chain.
        EXPECT_EQ(error.where().line, 3u);
        EXPECT_EQ(fs::path(error.where().file).filename(), "dia28.rules");
        EXPECT_EQ(error.where().include_chain.size(), 28u);
    }
    // A bound and not a timeout: reaching it takes some 10,000 small reads.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The plain loader has no bound; the same shape, small, loads the same under both.
    const fs::path small = multiplying_includes(4);
    // With one rule per inclusion, depth 4 gives 1 + 2 + 4 + 8 + 16 = 31 rules.
    EXPECT_EQ(RuleFileLoader().load(small).rules.size(), RewriteLoader().load_file(small).size());
}

TEST_F(RuleFiles, BoundsAreOnTotalsAcrossFiles) {
    write("two.rules", "a -> 1; b -> 2");
    const fs::path top = write("top.rules", "include two.rules;\ninclude two.rules;\nc -> 3");
    struct Case {
        RuleLoadLimits limits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Seven statements: two includes, two files of two rules, one rule.
        {{3, 7}, "5 rules"},
        {{3, 6}, "DIR/top.rules:3: rule load limit reached: more than 6 statements (max_statements)"},
        {{2, 7}, "DIR/top.rules:2: rule load limit reached: more than 2 files, counting each inclusion (max_files)"},
        {{0, 7}, "DIR/top.rules: rule load limit reached: more than 0 files, counting each inclusion (max_files)"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(outcome(top, RuleFileLoader(row.limits)), row.expected)
            << row.limits.max_files << " " << row.limits.max_statements;
    }
}

TEST_F(RuleFiles, AnInterruptStopsTheLoad) {
    std::string many;
    for (int i = 0; i < 10'000; ++i) many.append("w").append(std::to_string(i)).append(" -> x;\n");
    const fs::path top = write("many.rules", many);
    int checks = 0;
    // The check says stop on its third call. One call for the file and one for every 256
    // statements put that at statement 512 of 10,000, and a count that stays at 3 shows that
    // nothing is asked after the stop.
    const RuleFileLoader loader(RuleLoadLimits{}, [&] { return ++checks == 3; });
    EXPECT_THROW(loader.load(top), RuleLoadInterrupted);
    EXPECT_EQ(checks, 3);
    // A check that never says stop is asked once per file and every 256 statements.
    checks = 0;
    const RuleFileLoader patient(RuleLoadLimits{}, [&] { return ++checks < 0; });
    EXPECT_EQ(patient.load(top).rules.size(), 10'000u);
    // 10,000 / 256 is 39 in integer division, which with the check for the file makes 40.
    EXPECT_EQ(checks, 1 + 10'000 / 256);
}

}  // namespace
