// Whole-text ASCII folding (normalize with ascii_folding) as the text grows (Google
// Benchmark). The time per megabyte should stay flat as the size doubles:
//   - BM_FoldWholeText: prose with scattered accents, 1 to 16 MB (mostly ASCII, so folding
//     is cut into many short pieces); the fitted complexity should come out as O(N).
//   - BM_FoldScript: 1, 2, 4 and 8 MB of one script without a space or any other ASCII,
//     where nothing cuts the text into short pieces: Hangul syllables (each decomposes and
//     recomposes), Arabic letters with vowel marks, Devanagari with vowel signs and viramas,
//     Thai with vowel and tone marks, Cyrillic with stress accents, and combining marks of
//     mixed classes with no letter, which canonical ordering has to sort (in NFKC and in
//     folding). The marks are removed and the syllables rewritten all along the text, so
//     each goes through ICU.
//   - BM_AsciiFoldOnly: folding alone (without normalize's NFKC before it) on 1 to 8 MB of
//     combining marks of mixed classes with no letter, which canonical ordering has to sort.
// After the runs a table gives, for each text, the CPU seconds per megabyte at each size (CPU
// time, because the machine may be shared) and the largest over the smallest of them; 1.0 is
// perfectly linear. Medians are used when the run has repetitions. For a side-by-side run use
//   bench_fold_scaling --benchmark_filter=Script --benchmark_repetitions=3
//                      --benchmark_enable_random_interleaving=true
// and a filter such as 'Script/./[12]$' to keep to the smaller sizes.
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_analyzer.hpp>

#include "bench_support.hpp"
#include "support/script_text.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// About one accented word in twenty, as in European prose quoted in English text.
std::string prose_with_accents(std::size_t bytes) {
    static const std::vector<std::string> words = {
        "the", "search", "index", "keeps", "documents", "of", "any", "length", "and",
        "runs", "queries", "over", "them", "quickly", "with", "care", "for", "each", "term"};
    static const std::vector<std::string> accented = {
        "caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "r\xC3\xA9sum\xC3\xA9",
        "\xC3\x85ngstr\xC3\xB6m", "pi\xC3\xB1" "ata", "\xC5\x81\xC3\xB3" "d\xC5\xBA"};
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 32);
    while (text.size() < bytes) {
        text += random() % 20 == 0 ? accented[random() % accented.size()] : words[random() % words.size()];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    return text;
}

// Folds text with fold (one call per iteration) and reports the CPU seconds per megabyte.
template <typename Fold>
void run_fold(benchmark::State& state, const std::string& text, const Fold& fold) {
    korvanta::bench::OutputHash hash;
    for (auto _ : state) {
        hash = {};
        hash.add(fold(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["output_hash"] = static_cast<double>(hash.value % 1000000007ULL);
    state.counters["s_per_MB"] = benchmark::Counter(
        static_cast<double>(text.size()) / static_cast<double>(kMegabyte),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_normalize(benchmark::State& state, const std::string& text) {
    korvanta::EnglishAnalyzerOptions options;
    options.ascii_folding = true;
    const korvanta::EnglishAnalyzer analyzer(options);
    run_fold(state, text, [&](const std::string& input) { return analyzer.normalize(input); });
}

void BM_FoldWholeText(benchmark::State& state) {
    const std::string text = prose_with_accents(static_cast<std::size_t>(state.range(0)));
    state.SetComplexityN(state.range(0));
    run_normalize(state, text);
}

// Made once per script and size: Google Benchmark calls a benchmark several times.
const std::string& script_text(std::int64_t script, std::int64_t megabytes) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::string> texts;
    std::string& text = texts[{script, megabytes}];
    if (text.empty()) {
        text = korvanta::testing::script_run_text(korvanta::testing::script_runs().at(static_cast<std::size_t>(script)),
                                                  static_cast<std::size_t>(megabytes) * kMegabyte);
    }
    return text;
}

// range(0) picks the script, range(1) is the size in megabytes.
void BM_FoldScript(benchmark::State& state) {
    state.SetLabel(korvanta::testing::script_runs().at(static_cast<std::size_t>(state.range(0))).name);
    run_normalize(state, script_text(state.range(0), state.range(1)));
}

// Folding alone on the runs of bare marks, without normalize's NFKC before it.
void BM_AsciiFoldOnly(benchmark::State& state) {
    state.SetLabel(korvanta::testing::script_runs().at(static_cast<std::size_t>(state.range(0))).name);
    run_fold(state, script_text(state.range(0), state.range(1)),
             [](const std::string& input) { return korvanta::detail::ascii_fold_utf8(input); });
}

std::int64_t script_index(std::string_view name) {
    const auto& runs = korvanta::testing::script_runs();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].name == name) return static_cast<std::int64_t>(i);
    }
    throw std::logic_error("no such script run");
}

void script_arguments(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t script = 0; script < static_cast<std::int64_t>(korvanta::testing::script_runs().size()); ++script) {
        for (const std::int64_t megabytes : {1, 2, 4, 8}) benchmark->Args({script, megabytes});
    }
}

void marks_arguments(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t megabytes : {1, 2, 4, 8}) benchmark->Args({script_index("marks"), megabytes});
}

// Shows every run as the console does and keeps the seconds per megabyte of each (the
// median when there are repetitions) for the table at the end.
class ScalingTableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto counter = run.counters.find("s_per_MB");
            if (counter == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            const std::size_t cut = name.rfind('/');
            Row& row = rows_[name.substr(0, cut)];
            row.label = run.report_label;
            Cell& cell = row.cells[name.substr(cut + 1)];
            if (median || !cell.from_median) cell = {counter->second.value, median};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_table() const {
        std::printf("\nCPU seconds per MB by size, and the largest over the smallest\n");
        for (const auto& [name, row] : rows_) {
            std::printf("%-26s %-16s", name.c_str(), row.label.c_str());
            double lowest = 0;
            double highest = 0;
            for (const auto& [size, cell] : row.cells) {
                std::printf(" %s: %.3f", size.c_str(), cell.seconds);
                lowest = lowest == 0 ? cell.seconds : std::min(lowest, cell.seconds);
                highest = std::max(highest, cell.seconds);
            }
            if (lowest > 0) std::printf("   max/min %.2f", highest / lowest);
            std::printf("\n");
        }
    }

private:
    struct Cell {
        double seconds = 0;
        bool from_median = false;
    };
    struct Row {
        std::string label;
        // Keyed by the size, ordered by its number.
        std::map<std::string, Cell, bool (*)(const std::string&, const std::string&)> cells{
            [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); }};
    };
    std::map<std::string, Row> rows_;
};

}  // namespace

BENCHMARK(BM_FoldWholeText)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK(BM_FoldScript)->Apply(script_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiFoldOnly)->Apply(marks_arguments)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ScalingTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_table();
    return 0;
}
