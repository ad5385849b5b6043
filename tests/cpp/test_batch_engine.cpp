// The batch module's engine and thread pool (they hold no Python, so they are tested here,
// sanitizers included): chunks of random texts analyzed on 1, 2 and 7 threads and consumed in
// order give each text's analyze_terms or extract terms; a cancelled job leaves the pool
// ready for the next.
#include "batch/batch_engine.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::batch {
namespace {

// Analyzes the texts chunk by chunk on the engine's pool and unpacks the results in chunk order,
// so the returned list lines up with the input whichever worker ran which chunk.
std::vector<std::vector<std::string>> run_all(BatchEngine& engine, const std::vector<TextView>& texts) {
    // Chunk c covers the texts from starts[c] up to but not including starts[c + 1], so there is
    // one more entry than there are chunks.
    const std::vector<std::size_t> starts = chunk_starts(texts, 256, 7);
    const std::size_t chunks = starts.size() - 1;
    // Sized before the job starts and never resized: each task writes only its own element, so the
    // workers need no lock here.
    std::vector<ChunkTerms> results(chunks);
    std::vector<std::vector<std::string>> terms;
    engine.pool().start(chunks, [&](std::size_t worker, std::size_t chunk) {
        engine.analyze_chunk(worker, texts, starts[chunk], starts[chunk + 1], results[chunk]);
    });
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        // A chunk's result may be read only after this wait, as later chunks can still be running.
        engine.pool().wait_for(chunk);
        const ChunkTerms& done = results[chunk];
        EXPECT_EQ(done.failed, no_text);
        EXPECT_EQ(done.text_ends.size(), starts[chunk + 1] - starts[chunk]);
        // Both counters run on across the texts of a chunk, because the ends are cumulative. With
        // bytes "abcd", term_ends {2, 4} and text_ends {1, 1, 2}, the texts get {"ab"}, {} and
        // {"cd"}.
        std::size_t term = 0;
        std::size_t begin = 0;
        for (const std::size_t end_of_text : done.text_ends) {
            std::vector<std::string>& own = terms.emplace_back();
            for (; term < end_of_text; ++term) {
                own.push_back(done.bytes.substr(begin, done.term_ends[term] - begin));
                begin = done.term_ends[term];
            }
        }
    }
    // The tasks hold references to this function's locals, so the job is finished before they go
    // out of scope.
    engine.pool().finish();
    return terms;
}

TEST(BatchEngine, ChunksInOrderGiveEachTextsTermsOnAnyNumberOfThreads) {
    const std::uint64_t seed = testing::test_seed();
    std::mt19937_64 rng(seed);
    std::vector<std::string> storage;
    for (int i = 0; i < 1500; ++i) storage.push_back(testing::random_text(rng));
    std::vector<TextView> texts;
    // Texts 3, 14, 25 and so on are marked as not present; they must still take a place in the
    // output, with an empty list of terms.
    for (std::size_t i = 0; i < storage.size(); ++i) texts.push_back({storage[i], i % 11 != 3});

    EnglishAnalyzerOptions options;
    options.ascii_folding = true;
    const EnglishAnalyzer analyzer(options);
    const TermExtractionOptions extraction{2, false, TermCharacterPolicy::ALPHABETIC};
    const TermExtractor extractor(analyzer, extraction);
    for (const bool extract : {false, true}) {
        for (const std::size_t threads : {1, 2, 7}) {
            BatchEngine engine(options, extract ? std::optional(extraction) : std::nullopt, threads);
            const std::vector<std::vector<std::string>> terms = run_all(engine, texts);
            ASSERT_EQ(terms.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // The expected terms come from one direct call per text on this thread, without
                // chunks or the pool.
                const std::vector<std::string> expected =
                    !texts[i].present ? std::vector<std::string>{}
                    : extract         ? extractor.extract(texts[i].text)
                                      : analyzer.analyze_terms(texts[i].text);
                ASSERT_EQ(terms[i], expected) << "text " << i << " threads " << threads << " extract " << extract
                                              << " " << testing::seed_note(seed);
            }
            // The same engine, its analyzers reused, gives the same again.
            ASSERT_EQ(run_all(engine, texts), terms);
        }
    }
}

TEST(ThreadPool, ACancelledJobStopsAndTheNextJobRunsEveryTask) {
    for (const std::size_t threads : {1, 2, 7}) {
        ThreadPool pool(threads);
        std::atomic<std::size_t> ran{0};
        // Ten seconds of work on one thread, cancelled after its first task.
        pool.start(10000, [&](std::size_t, std::size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ran.fetch_add(1);
        });
        // Makes sure that task 0 has run before the cancel, so the job is stopped midway and not
        // before it began.
        pool.wait_for(0);
        pool.cancel();
        EXPECT_LT(ran.load(), 10000u) << threads;  // the tasks not started were dropped
        std::vector<int> seen(500, 0);
        // Each task increments its own element, so a skipped task leaves 0 and a repeated one
        // gives 2.
        pool.start(seen.size(), [&](std::size_t, std::size_t task) { seen[task] += 1; });
        pool.wait_for(seen.size() - 1);
        pool.finish();
        EXPECT_EQ(std::vector<int>(seen.size(), 1), seen) << threads;
        // A job with no tasks must also finish, with nothing to wait for.
        pool.start(0, [](std::size_t, std::size_t) {});
        pool.finish();
    }
}

TEST(ThreadPool, ATimedWaitEndsWhenTheTaskRunsOrTheTimeRunsOut) {
    ThreadPool pool(2);
    std::atomic<bool> release{false};
    // Task 1 keeps one of the two workers busy until release is set, which leaves the other free
    // to complete task 0.
    pool.start(2, [&](std::size_t, std::size_t task) {
        if (task == 1) {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(pool.wait_for(0, std::chrono::milliseconds(10000)));
    EXPECT_FALSE(pool.wait_for(1, std::chrono::milliseconds(20)));  // still held
    // Must come before finish, since task 1 loops until it sees this flag.
    release = true;
    EXPECT_TRUE(pool.wait_for(1, std::chrono::milliseconds(10000)));
    pool.finish();
}

}  // namespace
}  // namespace korvanta::batch
