// Query analysis with a large rule set: the analyzer's lookup by match sequence against a
// straightforward linear scan of the rules, measured side by side in one run. Both outputs
// are hashed so that the faster run is shown to produce the same results.

#include <korvanta/query/query_analyzer.hpp>

#include "bench_support.hpp"
#include "support/linear_rewrite_reference.hpp"
#include "support/simple_analyzers.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::query::AnalyzedAlternative;
using korvanta::query::AnalyzedClause;
using korvanta::query::ParsedClause;
using korvanta::query::QueryAnalysisOptions;
using korvanta::query::QueryAnalyzer;
using korvanta::query::QueryParser;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using korvanta::testing::LinearRewriteReference;
using korvanta::testing::SplitLowercaseAnalyzer;
using Terms = std::vector<std::string>;

using OutputHash = korvanta::bench::OutputHash;

// The clock is steady, so adjusting the system time during a run can't distort a measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works with any type whose analyze returns clauses that to_string accepts, so both
// implementations run through identical code. Formatting and hashing are timed too, which pulls
// the printed ratio towards 1. The results are added to the caller's hash, so each run needs a
// fresh one.
template <typename Service>
double time_queries(const Service& service, const std::vector<std::string>& queries, OutputHash& hash) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& query : queries) {
        for (const AnalyzedClause& clause : service.analyze(query).clauses) hash.add(to_string(clause));
    }
    return seconds_since(start);
}

// Times the rewrite stage alone on terms prepared beforehand, leaving out query parsing and word
// analysis.
template <typename Service>
double time_rewrites(const Service& service, const std::vector<Terms>& clause_terms, OutputHash& hash) {
    const auto start = std::chrono::steady_clock::now();
    for (const Terms& terms : clause_terms) {
        AnalyzedClause clause;
        clause.terms = service.apply_canonical_rewrites(terms);
        // The canonical rewrites have to come first: the alternatives are appended to a clause
        // that already holds the rewritten terms.
        service.append_rewrite_alternatives(clause);
        hash.add(to_string(clause));
    }
    return seconds_since(start);
}

}  // namespace

int main() {
    constexpr std::size_t rule_count = 20000;
    constexpr std::size_t vocabulary_size = 6000;
    constexpr std::size_t query_count = 2000;

    // The fixed seed repeats the same rules and queries on each run with the same standard
    // library. uniform_int_distribution may map the numbers differently in another library, so
    // hashes are for comparison within one run.
    std::mt19937 rng(424242);
    // Returns a number from 0 to bound - 1. The bound must be at least 1, because 0 - 1 would wrap
    // to the largest size_t.
    const auto below = [&rng](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
    };
    // Builds one to three words numbered 0 to 5999, for example "w12 w5044". Each call advances
    // the shared generator, so adding or moving a call changes all data drawn after it.
    const auto phrase = [&]() {
        std::string text;
        const std::size_t words = 1 + below(3);
        for (std::size_t i = 0; i < words; ++i) text += (i > 0 ? " w" : "w") + std::to_string(below(vocabulary_size));
        return text;
    };

    // Mostly distinct matches, with repeats, chains and cycles arising from the shared vocabulary.
    QueryAnalysisOptions options;
    // Rolls 0 to 3 give a canonical rule, 4 to 6 an equivalent one and 7 to 9 an expansion, so
    // about 8000, 6000 and 6000 of the 20000 rules.
    for (std::size_t i = 0; i < rule_count; ++i) {
        const std::size_t roll = below(10);
        const RewriteKind kind = roll < 4 ? RewriteKind::CANONICAL : roll < 7 ? RewriteKind::EQUIVALENT
                                                                             : RewriteKind::EXPANSION;
        // Braces evaluate their initializers from left to right, so the two phrases are drawn in a
        // fixed order. Arguments of an ordinary function call would have no such guarantee.
        options.rewrites.push_back(RewriteDefinition{phrase(), phrase(), kind});
    }

    // Half of the clauses are some rule's match, so that rules fire as well as miss.
    std::vector<std::string> queries;
    for (std::size_t q = 0; q < query_count; ++q) {
        std::string query;
        const std::size_t clauses = 1 + below(4);
        for (std::size_t c = 0; c < clauses; ++c) {
            const std::string text = below(2) == 0 ? options.rewrites[below(rule_count)].match : phrase();
            if (c > 0) query += ' ';
            // About a third of the clauses get a plus sign. A query of two clauses may read "w1
            // w2" +"w7", with the quotes in the text. The phrases hold only letters, digits and
            // spaces, so nothing needs escaping.
            if (below(3) == 0) query += '+';
            query += '"';
            query += text;
            query += '"';
        }
        queries.push_back(query);
    }

    // The words are lowercase already, so lowercasing changes nothing and costs little: the
    // rewrite stage shows.
    const SplitLowercaseAnalyzer analyzer;
    // The clauses of all queries are flattened into one list, so the rewrite timing is later
    // divided by the number of clauses, not of queries.
    std::vector<Terms> clause_terms;
    for (const std::string& query : queries) {
        for (const ParsedClause& clause : QueryParser().parse(query).clauses) {
            clause_terms.push_back(analyzer.analyze_terms(clause.text));
        }
    }

    // Construction is timed apart from the queries, so the cost of preparing the rules shows up
    // here and not in the per-query figures. Both sides get the same analyzer and options.
    auto start = std::chrono::steady_clock::now();
    const QueryAnalyzer indexed(analyzer, options);
    const double indexed_build = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const LinearRewriteReference linear(analyzer, options);
    const double linear_build = seconds_since(start);

    // Each run has its own hash, because the timing functions add to what they are given. Two
    // hashes can only match if both started equal and received the same clauses in the same order.
    OutputHash indexed_queries_hash, linear_queries_hash, indexed_rewrites_hash, linear_rewrites_hash;
    const double indexed_queries = time_queries(indexed, queries, indexed_queries_hash);
    const double linear_queries = time_queries(linear, queries, linear_queries_hash);
    const double indexed_rewrites = time_rewrites(indexed, clause_terms, indexed_rewrites_hash);
    const double linear_rewrites = time_rewrites(linear, clause_terms, linear_rewrites_hash);

    std::printf("rules %zu, queries %zu, clauses %zu\n", rule_count, queries.size(), clause_terms.size());
    std::printf("construction        indexed %9.3f ms   linear %9.3f ms\n", indexed_build * 1e3, linear_build * 1e3);
    // Total seconds become microseconds per query: 0.01 s over 2000 queries prints as 5.000 us.
    // The ratio uses the totals, as both sides ran the same number.
    std::printf("analyze per query   indexed %9.3f us   linear %9.3f us   linear/indexed %8.1fx\n",
                indexed_queries / queries.size() * 1e6, linear_queries / queries.size() * 1e6,
                linear_queries / indexed_queries);
    std::printf("rewrite per clause  indexed %9.3f us   linear %9.3f us   linear/indexed %8.1fx\n",
                indexed_rewrites / clause_terms.size() * 1e6, linear_rewrites / clause_terms.size() * 1e6,
                linear_rewrites / indexed_rewrites);
    std::printf("output hash queries  indexed %016llx linear %016llx %s\n",
                static_cast<unsigned long long>(indexed_queries_hash.value),
                static_cast<unsigned long long>(linear_queries_hash.value),
                indexed_queries_hash.value == linear_queries_hash.value ? "same" : "DIFFERENT");
    std::printf("output hash rewrites indexed %016llx linear %016llx %s\n",
                static_cast<unsigned long long>(indexed_rewrites_hash.value),
                static_cast<unsigned long long>(linear_rewrites_hash.value),
                indexed_rewrites_hash.value == linear_rewrites_hash.value ? "same" : "DIFFERENT");
    // The exit status is 0 only when both pairs of hashes agree; the speed ratio has no influence
    // on it.
    return indexed_queries_hash.value == linear_queries_hash.value &&
                   indexed_rewrites_hash.value == linear_rewrites_hash.value
               ? 0
               : 1;
}
