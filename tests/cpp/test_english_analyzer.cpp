#include <korvanta/english_analyzer.hpp>

#include "support/gtest_checks.hpp"
#include "support/simple_analyzers.hpp"

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

using testing::analyze_checked;

// Runs first in this program, so the threads below are the first callers and really race
// to build the set (later tests build analyzers, which build it too).
TEST(EnglishAnalyzer, DefaultStopWordsAreBuiltOnceAcrossRacingThreads) {
    constexpr int thread_count = 8;
    std::array<const StringSet*, thread_count> seen{};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = &EnglishAnalyzer::default_stop_words();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();

    const StringSet& words = EnglishAnalyzer::default_stop_words();
    for (const StringSet* set : seen) EXPECT_EQ(set, &words);
    EXPECT_EQ(words, (StringSet{"a",    "an",   "and",  "are",   "as",    "at",    "be",
                                "but",  "by",   "for",  "if",    "in",    "into",  "is",
                                "it",   "no",   "not",  "of",    "on",    "or",    "such",
                                "that", "the",  "their", "then", "there", "these", "they",
                                "this", "to",   "was",  "will",  "with"}));
    EXPECT_EQ(words.size(), 33u);
}

EnglishAnalyzerOptions all_off() {
    EnglishAnalyzerOptions options;
    options.unicode_normalization = false;
    options.lowercase = false;
    options.english_possessive = false;
    options.stop_filter = false;
    options.stemming = false;
    options.ascii_folding = false;
    options.use_default_stop_words = false;
    return options;
}

EnglishAnalyzerOptions custom_stops(StringSet words) {
    EnglishAnalyzerOptions options;
    options.use_default_stop_words = false;
    options.stop_words = std::move(words);
    return options;
}

struct AnalyzeCase {
    EnglishAnalyzerOptions options;
    std::string text;
    std::string expected;
};

TEST(EnglishAnalyzer, AnalyzesThroughTheFilterChainInOrder) {
    EnglishAnalyzerOptions no_stop_filter;
    no_stop_filter.stop_filter = false;
    EnglishAnalyzerOptions defaults_plus_cat;
    defaults_plus_cat.stop_words = {"cat"};
    EnglishAnalyzerOptions upper_the_kept_case = custom_stops({"THE"});
    upper_the_kept_case.lowercase = false;
    EnglishAnalyzerOptions fullwidth_without_nfkc = custom_stops({"\xEF\xBC\xB4\xEF\xBC\xA8\xEF\xBC\xA5"});
    fullwidth_without_nfkc.unicode_normalization = false;
    EnglishAnalyzerOptions exclude_running;
    exclude_running.stem_exclusion_set = {"Running"};
    EnglishAnalyzerOptions stop_and_exclude = custom_stops({"running"});
    stop_and_exclude.stem_exclusion_set = {"running"};
    EnglishAnalyzerOptions fold_unstemmed;
    fold_unstemmed.ascii_folding = true;
    fold_unstemmed.stemming = false;
    EnglishAnalyzerOptions fold_stemmed;
    fold_stemmed.ascii_folding = true;
    EnglishAnalyzerOptions fold_excluded = fold_stemmed;
    fold_excluded.stem_exclusion_set = {"R\xC3\xA9sum\xC3\xA9s"};

    const std::vector<AnalyzeCase> cases = {
        // Defaults: stop words leave a gap, offsets stay on the source text.
        {{}, "The Cats", "cat[4,8)+2@1"},
        {{}, "the running dogs", "run[4,11)+2@1 dog[12,16)+1@2"},
        {{}, "John's \xEF\xBC\xA2\xEF\xBC\xAF\xEF\xBC\xAF\xEF\xBC\xAB", "john[0,6)+1@0 book[7,11)+1@1"},
        {{}, "", ""},
        {{}, "the, a; of!", ""},
        // Stop filter off: stop words are ordinary tokens.
        {no_stop_filter, "the cat", "the[0,3)+1@0 cat[4,7)+1@1"},
        // The built-in list replaces the caller's words instead of merging them.
        {defaults_plus_cat, "the cat", "cat[4,7)+2@1"},
        {custom_stops({"cat"}), "the cat", "the[0,3)+1@0"},
        // Stop words are normalized like tokens: case, compatibility forms, possessives.
        {custom_stops({"THE"}), "The cat", "cat[4,7)+2@1"},
        {upper_the_kept_case, "The cat", "The[0,3)+1@0 cat[4,7)+1@1"},
        {custom_stops({"\xEF\xBC\xB4\xEF\xBC\xA8\xEF\xBC\xA5"}), "The cat", "cat[4,7)+2@1"},  // ＴＨＥ
        {fullwidth_without_nfkc, "The cat", "the[0,3)+1@0 cat[4,7)+1@1"},
        {custom_stops({"Cat's"}), "the CAT", "the[0,3)+1@0"},
        // Exclusion words are normalized too and escape stemming.
        {exclude_running, "Running runs", "running[0,7)+1@0* run[8,12)+1@1"},
        {{}, "Running", "run[0,7)+1@0"},
        // A word in both sets is removed before it could be marked.
        {stop_and_exclude, "running fast", "fast[8,12)+2@1"},
        // Folding runs after stemming: the stemmer sees "résumé" (its é is no vowel to it)
        // where folding first would have given it "resumes" and so "resum".
        {fold_unstemmed, "Caf\xC3\xA9 R\xC3\xA9sum\xC3\xA9s", "cafe[0,4)+1@0 resumes[5,12)+1@1"},
        {fold_stemmed, "caf\xC3\xA9s R\xC3\xA9sum\xC3\xA9s", "cafe[0,5)+1@0 resume[6,13)+1@1"},
        // Keywords escape stemming but are folded.
        {fold_excluded, "R\xC3\xA9sum\xC3\xA9s", "resumes[0,7)+1@0*"},
        // Every step off: the tokenizer's text exactly.
        {all_off(), "The Cat's \xEF\xBC\xA6\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xAC r\xC3\xA9sum\xC3\xA9s",
         "The[0,3)+1@0 Cat's[4,9)+1@1 \xEF\xBC\xA6\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xAC[10,14)+1@2 "
         "r\xC3\xA9sum\xC3\xA9s[15,22)+1@3"},
    };
    for (const AnalyzeCase& c : cases) {
        const EnglishAnalyzer analyzer(c.options);
        EXPECT_EQ(analyze_checked(analyzer, c.text), c.expected) << c.text;
    }
}

TEST(EnglishAnalyzer, DefaultConstructionMatchesDefaultOptions) {
    const EnglishAnalyzer analyzer;
    EXPECT_EQ(analyze_checked(analyzer, "The Cats"), "cat[4,8)+2@1");
    EXPECT_EQ(analyzer.analyze_to_string("The Cats", " "), "cat");
    EXPECT_EQ(analyzer.analyze_to_string("The running Cats", " "), "run cat");
}

TEST(EnglishAnalyzer, MarkKeywordsMatchesNormalizedTextAndNeverClears) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"Running"};
    const EnglishAnalyzer analyzer(options);
    std::vector<Token> tokens = {
        {"walking", 0, 7, 0, 1, true},
        {"Running", 8, 15, 1, 1, false},
        {"running", 16, 23, 2, 1, false},
    };
    analyzer.mark_keywords(tokens);
    EXPECT_TRUE(tokens[0].keyword);   // already marked, not in the set: stays marked
    EXPECT_FALSE(tokens[1].keyword);  // tokens are not normalized here, the set was
    EXPECT_TRUE(tokens[2].keyword);
}

TEST(EnglishAnalyzer, NormalizeActsOnTheWholeText) {
    EnglishAnalyzerOptions fold;
    fold.ascii_folding = true;
    EnglishAnalyzerOptions fold_keep_case = all_off();
    fold_keep_case.ascii_folding = true;
    const std::vector<AnalyzeCase> cases = {
        // No stop words, possessives or stemming; spaces and punctuation kept.
        {{}, "The Cats!", "the cats!"},
        {{}, "\xEF\xBC\xA6\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xAC John's", "full john's"},
        {fold, "Caf\xC3\xA9", "cafe"},
        {fold_keep_case, "Caf\xC3\xA9 \xEF\xBC\xA6", "Cafe F"},
        {all_off(), "The \xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x94's Caf\xC3\xA9!", "The \xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x94's Caf\xC3\xA9!"},
    };
    for (const AnalyzeCase& c : cases) {
        EXPECT_EQ(EnglishAnalyzer(c.options).normalize(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace korvanta
