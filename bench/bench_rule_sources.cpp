// What knowing where rules come from costs, side by side in one run, rounds interleaved,
// medians reported:
// - load_file_with_sources against load_file on rule files with includes (100,000 rules in
//   ten included files, statements spanning lines, comments), both outputs hashed;
// - explain against analyze on queries over 20,000 rules, the explained query hashed with
//   analyze's result so the two are shown to agree.

#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/query_explanation.hpp>
#include <korvanta/query/rewrite_loader.hpp>

#include "bench_support.hpp"
#include "support/simple_analyzers.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvanta::bench::OutputHash;
using korvanta::query::AnalyzedClause;
using korvanta::query::AnalyzedQuery;
using korvanta::query::LocatedRewrite;
using korvanta::query::QueryAnalysisOptions;
using korvanta::query::QueryAnalyzer;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using korvanta::query::RewriteLoader;

// An odd count, so median() returns a true middle sample: with 9 rounds, four sorted times lie on
// each side of index 4.
constexpr int rounds = 9;

// The samples of one side of a comparison. Every time is kept because a median needs them all,
// while a single hash is enough, as each round is checked against the one before it.
struct Timed {
    std::vector<double> seconds;
    std::uint64_t hash = 0;
    bool rounds_agree = true;

    void record(double round_seconds, std::uint64_t round_hash) {
        // An empty list marks the first round, which has nothing to compare with, so this test
        // must come before the push_back. Once false, the flag stays false even if later rounds
        // agree again.
        if (!seconds.empty() && round_hash != hash) rounds_agree = false;
        seconds.push_back(round_seconds);
        hash = round_hash;
    }
    double median() const {
        // Sorts a copy, which keeps the method const and the rounds in the order they ran. At
        // least one round must have been recorded, or the index would reach past an empty vector.
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// The work returns its own hash, so hashing falls inside the timed span on both sides and is part
// of every time printed. The steady clock does not jump when the system time is adjusted.
double seconds_of(const std::function<std::uint64_t()>& work, std::uint64_t& hash) {
    const auto start = std::chrono::steady_clock::now();
    hash = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two take turns within each round, so a busy spell on a shared machine slows both.
std::pair<Timed, Timed> interleaved(const std::function<std::uint64_t()>& base,
                                    const std::function<std::uint64_t()>& other) {
    std::pair<Timed, Timed> timed;
    for (int round = 0; round < rounds; ++round) {
        std::uint64_t hash = 0;
        const double base_seconds = seconds_of(base, hash);
        timed.first.record(base_seconds, hash);
        const double other_seconds = seconds_of(other, hash);
        timed.second.record(other_seconds, hash);
    }
    return timed;
}

bool report(const char* name, const std::pair<Timed, Timed>& timed, bool hashes_must_agree) {
    // Each side must repeat its own output in all rounds; with hashes_must_agree the two sides
    // must also match each other. Comparing the last hashes is enough, since they stand for all
    // rounds once both flags hold.
    const bool ok = timed.first.rounds_agree && timed.second.rounds_agree &&
                    (!hashes_must_agree || timed.first.hash == timed.second.hash);
    std::printf("%-38s %9.3f ms %9.3f ms  ratio %5.2f  %016llx %016llx  %s\n", name, timed.first.median() * 1e3,
                timed.second.median() * 1e3, timed.second.median() / timed.first.median(),
                static_cast<unsigned long long>(timed.first.hash), static_cast<unsigned long long>(timed.second.hash),
                ok ? "ok" : "UNEXPECTED");
    return ok;
}

std::uint64_t hash_rules(const std::vector<RewriteDefinition>& rules) {
    // The kind and both texts go in as separate entries, so a swapped match and rewrite, or a
    // changed rule order, shows in the result.
    OutputHash hash;
    for (const RewriteDefinition& rule : rules) {
        hash.add(std::to_string(static_cast<int>(rule.kind)));
        hash.add(rule.match);
        hash.add(rule.rewrite);
    }
    return hash.value;
}

std::uint64_t hash_located(const std::vector<LocatedRewrite>& rules) {
    // Strips each rule to its definition so that the result can equal hash_rules over load_file's
    // output. The copying happens within the timed work of the with-sources side.
    std::vector<RewriteDefinition> definitions;
    definitions.reserve(rules.size());
    for (const LocatedRewrite& rule : rules) definitions.push_back(rule.definition);
    return hash_rules(definitions);
}

void hash_query(OutputHash& hash, const AnalyzedQuery& query) {
    for (const AnalyzedClause& clause : query.clauses) {
        for (const std::string& term : clause.terms) hash.add(term);
        for (const auto& alternative : clause.alternatives) {
            for (const std::string& term : alternative.terms) hash.add(term);
        }
        // Closes the clause, so terms a and b in one clause hash apart from a and b in two.
        hash.add("|");
    }
}

// Ten files of 10,000 statements each, included from one top file; a fifth of the
// statements span two lines and every fourth carries a trailing comment.
fs::path write_rule_files(const fs::path& dir) {
    static constexpr const char* operators[] = {" -> ", " => ", " ~> "};
    std::ofstream top(dir / "top.rules", std::ios::binary);
    for (int file = 0; file < 10; ++file) {
        const std::string name = "part" + std::to_string(file) + ".rules";
        top << "# part " << file << "\ninclude " << name << ";\n";
        std::ofstream part(dir / name, std::ios::binary);
        for (int i = 0; i < 10000; ++i) {
            const std::string n = std::to_string(file) + "x" + std::to_string(i);
            // For file 0 and i = 0 this writes "match words 0x0", a line break and "-> rewrite
            // words 0x0; # note". The file number in n keeps all 100,000 rules distinct.
            part << "match words " << n << (i % 5 == 0 ? "\n  " : "") << operators[i % 3] << "rewrite words " << n
                 << ";" << (i % 4 == 0 ? " # note\n" : "\n");
        }
    }
    return dir / "top.rules";
}

}  // namespace

int main() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
    // afterwards pattern holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "korvanta-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const fs::path top = write_rule_files(dir);
    const RewriteLoader loader;

    std::printf("%-38s %12s %12s\n", "", "base", "with sources");
    bool ok = report("load_file / load_file_with_sources",
                     interleaved([&] { return hash_rules(loader.load_file(top)); },
                                 [&] { return hash_located(loader.load_file_with_sources(top)); }),
                     true);
    fs::remove_all(dir);

    // 20,000 rules: chains of three canonical rules and two alternatives on each chain's end.
    QueryAnalysisOptions options;
    // Each of the 4,000 turns adds five rules. For 7 the chain is a7, b7, c7, d7, and d7 also has
    // the alternatives e7 and f7.
    for (int i = 0; i < 4000; ++i) {
        const std::string n = std::to_string(i);
        options.rewrites.push_back({"a" + n, "b" + n, RewriteKind::CANONICAL});
        options.rewrites.push_back({"b" + n, "c" + n, RewriteKind::CANONICAL});
        options.rewrites.push_back({"c" + n, "d" + n, RewriteKind::CANONICAL});
        options.rewrites.push_back({"d" + n, "e" + n, RewriteKind::EQUIVALENT});
        options.rewrites.push_back({"d" + n, "f" + n, RewriteKind::EXPANSION});
    }
    const korvanta::testing::SplitLowercaseAnalyzer analyzer({"the"});
    // Built once ahead of the timing, so the cost of preparing 20,000 rules is in neither column.
    const QueryAnalyzer queries(analyzer, options);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i % 4000);
        // For i = 4007 the text is: +a7 "b7" -miss7 the d7. Its words name the chain's start,
        // middle and end, and miss7 matches no rule. Each number comes up five times.
        texts.push_back("+a" + n + " \"b" + n + "\" -miss" + n + " the d" + n);
    }
    // The call stands before "&& ok" so that this comparison runs and prints even when the first
    // one failed; the other way round it would be skipped.
    ok = report("analyze / explain (20,000 queries)",
                interleaved(
                    [&] {
                        OutputHash hash;
                        for (const std::string& text : texts) hash_query(hash, queries.analyze(text));
                        return hash.value;
                    },
                    [&] {
                        OutputHash hash;
                        for (const std::string& text : texts) hash_query(hash, queries.explain(text).query);
                        return hash.value;
                    }),
                true) &&
         ok;
    return ok ? 0 : 1;
}
