// Rule validation and rule text parsing at 10,000 and 100,000 rules, side by side in one
// run. The cost per rule should not grow with the rule set, so the ratio of the two
// per-rule times stays near 1; a pass that compares every rule with every other shows up
// as a ratio near 10. Hash tables that outgrow the processor caches between the two sizes
// lift the ratio somewhat above 1. Each measurement is the best of a few rounds, and every
// round's issue messages (or parsed rules) are hashed, so all rounds are shown to have done
// the same work.

#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_loader.hpp>
#include <korvanta/query/rewrite_validator.hpp>

#include "bench_support.hpp"
#include "support/simple_analyzers.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using korvanta::query::RewriteLoader;
using korvanta::query::RewriteValidationIssue;
using korvanta::query::RewriteValidationResult;
using korvanta::query::RewriteValidator;
using korvanta::testing::SplitLowercaseAnalyzer;
using Rules = std::vector<RewriteDefinition>;

constexpr int rounds = 5;
constexpr std::size_t small_size = 10000;
constexpr std::size_t large_size = 100000;

// What one round produced: a count (issues or rules) and an FNV-1a hash of its content.
struct Output {
    std::size_t count = 0;
    korvanta::bench::OutputHash hash;

    void add(std::string_view bytes) { hash.add(bytes); }
};

struct Measurement {
    double seconds = 1e30;
    Output output;
    bool rounds_agree = true;

    void record(double round_seconds, const Output& round_output, bool first_round) {
        if (!first_round && (round_output.count != output.count || round_output.hash.value != output.hash.value)) {
            rounds_agree = false;
        }
        if (round_seconds < seconds) {
            seconds = round_seconds;
            output = round_output;
        }
    }
};

struct SideBySide {
    Measurement small;
    Measurement large;
};

double seconds_of(const std::function<Output()>& work, Output& output) {
    const auto start = std::chrono::steady_clock::now();
    output = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two sizes take turns within every round, so a busy spell on a shared machine slows
// both rather than one of them.
SideBySide best_of_rounds(const std::function<Output()>& small_work, const std::function<Output()>& large_work) {
    SideBySide best;
    for (int round = 0; round < rounds; ++round) {
        Output output;
        const double small_seconds = seconds_of(small_work, output);
        best.small.record(small_seconds, output, round == 0);
        const double large_seconds = seconds_of(large_work, output);
        best.large.record(large_seconds, output, round == 0);
    }
    return best;
}

// Ten rules per block: one link of a ring through all blocks, a three-rule canonical chain
// (its last step upper case, so only analysis joins it to the rest), two alternatives that
// analyze alike, an equivalent and an expansion rule that collapse under deduplication, and
// a rule whose match and one whose rewrite analyze to nothing ("the" is dropped).
// Expected issues: per block one duplicate group, one collapse group and two empty sides;
// one cycle for the whole ring.
Rules mixed_rules(std::size_t size) {
    const std::size_t blocks = size / 10;
    Rules rules;
    rules.reserve(size);
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::string b = std::to_string(block);
        const std::string next = std::to_string((block + 1) % blocks);
        rules.push_back({"ring " + b, "ring " + next, RewriteKind::CANONICAL});
        rules.push_back({"chain" + b + " step0", "chain" + b + " step1", RewriteKind::CANONICAL});
        rules.push_back({"chain" + b + " step1", "chain" + b + " step2", RewriteKind::CANONICAL});
        rules.push_back({"CHAIN" + b + " STEP2", "chain" + b + " step3", RewriteKind::CANONICAL});
        rules.push_back({"dup" + b, "dupe" + b, RewriteKind::EQUIVALENT});
        rules.push_back({"DUP" + b, "Dupe" + b, RewriteKind::EQUIVALENT});
        rules.push_back({"alt" + b, "other" + b, RewriteKind::EQUIVALENT});
        rules.push_back({"alt" + b, "other" + b, RewriteKind::EXPANSION});
        rules.push_back({"the", "kept" + b, RewriteKind::CANONICAL});
        rules.push_back({"gone" + b, "the the", RewriteKind::EXPANSION});
    }
    return rules;
}

std::size_t expected_mixed_issues(std::size_t size) {
    return 4 * (size / 10) + 1;
}

// One canonical chain through every rule: "link i -> link i+1" listed along the chain, or
// listed against it, so that the cycle search walks the whole chain at once or meets a
// finished link at every step.
Rules chain_rules(std::size_t size, bool along_rule_order) {
    Rules rules;
    rules.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t from = along_rule_order ? i : size - 1 - i;
        rules.push_back({"link " + std::to_string(from), "link " + std::to_string(from + 1), RewriteKind::CANONICAL});
    }
    return rules;
}

// Rule text in the file notation with all three operators, whole-line and trailing
// comments, and statements that span lines or share one.
std::string rule_text(std::size_t statements) {
    std::string text;
    for (std::size_t i = 0; i < statements; ++i) {
        const std::string n = std::to_string(i);
        if (i % 5 == 0) text += "# group " + n + "\n";
        text += "match words " + n;
        const std::string_view op = korvanta::query::rewrite_operators[i % 3].text;
        text += i % 7 == 0 ? "\n   " : " ";
        text += op;
        text += ' ';
        text += "rewrite words " + n + ";";
        text += i % 4 == 0 ? " # note; not a statement\n" : i % 4 == 1 ? " " : "\n";
    }
    return text;
}

Output hash_issues(const RewriteValidationResult& result) {
    Output output;
    for (const RewriteValidationIssue& issue : result.issues) {
        ++output.count;
        output.add(to_string(issue));
    }
    return output;
}

Output hash_rules(const Rules& rules) {
    Output output;
    for (const RewriteDefinition& rule : rules) {
        ++output.count;
        output.add(to_string(rule));
    }
    return output;
}

// Prints one row of per-item times and returns whether both sizes ran as expected.
bool report(const char* name, const char* unit, const SideBySide& measured, std::size_t expected_small,
            std::size_t expected_large) {
    const Measurement& small = measured.small;
    const Measurement& large = measured.large;
    const double small_each = small.seconds / static_cast<double>(small_size) * 1e6;
    const double large_each = large.seconds / static_cast<double>(large_size) * 1e6;
    const bool as_expected = small.rounds_agree && large.rounds_agree && small.output.count == expected_small &&
                             large.output.count == expected_large;
    std::printf("%-24s %8.3f us/%-9s %8.3f us/%-9s %6.2f  %7zu %016llx  %7zu %016llx  %s\n", name, small_each, unit,
                large_each, unit, large_each / small_each, small.output.count,
                static_cast<unsigned long long>(small.output.hash.value), large.output.count,
                static_cast<unsigned long long>(large.output.hash.value), as_expected ? "ok" : "UNEXPECTED");
    return as_expected;
}

}  // namespace

int main() {
    const SplitLowercaseAnalyzer analyzer({"the"});
    const RewriteValidator validator(analyzer);
    const RewriteLoader loader;

    const auto validation = [&](const Rules& small_rules, const Rules& large_rules) {
        return best_of_rounds([&] { return hash_issues(validator.validate(small_rules)); },
                              [&] { return hash_issues(validator.validate(large_rules)); });
    };
    const auto parsing = [&](const std::string& small_text, const std::string& large_text) {
        return best_of_rounds([&] { return hash_rules(loader.parse(small_text)); },
                              [&] { return hash_rules(loader.parse(large_text)); });
    };

    std::printf("best of %d rounds; ratio = time per item at %zu / time per item at %zu (near 1: linear)\n", rounds,
                large_size, small_size);
    std::printf("%-24s %21s %21s %6s  %24s  %24s\n", "", "10k", "100k", "ratio", "10k count, hash",
                "100k count, hash");
    bool ok = true;
    ok &= report("validate mixed rules", "rule", validation(mixed_rules(small_size), mixed_rules(large_size)),
                 expected_mixed_issues(small_size), expected_mixed_issues(large_size));
    ok &= report("validate chain along", "rule",
                 validation(chain_rules(small_size, true), chain_rules(large_size, true)), 0, 0);
    ok &= report("validate chain against", "rule",
                 validation(chain_rules(small_size, false), chain_rules(large_size, false)), 0, 0);
    ok &= report("parse rule text", "statement", parsing(rule_text(small_size), rule_text(large_size)), small_size,
                 large_size);
    return ok ? 0 : 1;
}
