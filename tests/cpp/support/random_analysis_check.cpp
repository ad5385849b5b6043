/*
 * Runs an analyzer over random texts and returns a description of the first failure found, or an
 * empty string. A single-threaded pass checks each text and keeps its tokens. If more than one
 * thread is asked for, those tokens become the expected results for a concurrent pass over the
 * same texts, sharing the one analyzer.
 */
#include "support/random_analysis_check.hpp"

#include "support/random_text.hpp"
#include "support/token_invariants.hpp"

#include <exception>
#include <random>
#include <thread>
#include <vector>

namespace korvanta::testing {
namespace {

std::string on_text(const std::string& what, const std::string& text) {
    return what + " on text {" + text + "}";
}

// Every thread analyzes every text, starting at a different one, so that threads meet on
// the same texts at different times.
std::string compare_on_threads(const Analyzer& analyzer, const std::vector<std::string>& texts,
                               const std::vector<std::vector<Token>>& expected, std::size_t thread_count) {
    // Sized before the threads start, so each writes only its own slot and no lock is needed.
    std::vector<std::string> failures(thread_count);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            // An exception that left the thread function would terminate the process, so it is
            // turned into a failure text.
            try {
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    // Spreads the starting points evenly and wraps round: with 10 texts and 4
                    // threads they are 0, 2, 5 and 7.
                    const std::size_t at = (i + t * texts.size() / thread_count) % texts.size();
                    if (analyzer.analyze(texts[at]) != expected[at]) {
                        failures[t] = on_text("thread " + std::to_string(t) + " got other tokens", texts[at]);
                        return;
                    }
                }
            } catch (const std::exception& error) {
                failures[t] = std::string("thread ") + std::to_string(t) + " threw: " + error.what();
            }
        });
    }
    // Joining comes before reading, as the slots are unsynchronized until the threads have ended.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) {
        if (!failure.empty()) return failure;
    }
    return {};
}

}  // namespace

std::string check_analyzer_randomly(const Analyzer& analyzer, std::uint64_t seed, const RandomAnalysisCheck& check) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> texts;
    std::vector<std::vector<Token>> results;
    for (std::size_t i = 0; i < check.texts; ++i) {
        std::string text = random_text(rng, check.max_pieces);
        try {
            std::vector<Token> tokens = analyzer.analyze(text);
            if (const std::string violation = analysis_violation(analyzer, text, tokens); !violation.empty()) {
                return on_text(violation, text);
            }
            if (analyzer.analyze(text) != tokens) return on_text("a second analysis differs", text);
            if (analyzer.normalize(text) != analyzer.normalize(text)) {
                return on_text("a second normalization differs", text);
            }
            results.push_back(std::move(tokens));
        } catch (const std::exception& error) {
            return on_text(std::string("threw: ") + error.what(), text);
        }
        // Moved only after the try block, whose handler still needs the text. Each text that gets
        // here has its tokens at the same position in results.
        texts.push_back(std::move(text));
    }
    if (check.threads > 1 && !texts.empty()) return compare_on_threads(analyzer, texts, results, check.threads);
    return {};
}

}  // namespace korvanta::testing
