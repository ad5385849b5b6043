// WordLookup against the hash set it is built from: the same answer for every word of the
// set, for near misses of each (a byte changed, added or removed, another case, a NUL
// byte), for words that share a short word's packed bytes at another length, and for
// seeded random words, on the default stop words and on sets with long, empty and
// non-ASCII words.
#include "analysis/word_lookup.hpp"
#include <korvanta/english_analyzer.hpp>

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using korvanta::StringSet;
using korvanta::detail::WordLookup;

// Each word and what editing one byte of it gives.
std::vector<std::string> words_and_near_misses(const StringSet& words) {
    std::vector<std::string> probes;
    for (const std::string& word : words) {
        probes.push_back(word);
        for (std::size_t i = 0; i <= word.size(); ++i) {
            for (const char byte : {'a', 'e', 's', 'z', 'A', 'S', '\0', '\'', '\xC3', '\xFF'}) {
                probes.push_back(word.substr(0, i) + byte + word.substr(i));  // added
                if (i < word.size()) {
                    std::string changed = word;
                    changed[i] = byte;
                    probes.push_back(changed);
                }
            }
            if (i < word.size()) probes.push_back(word.substr(0, i) + word.substr(i + 1));  // removed
        }
        std::string upper = word;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        }
        probes.push_back(upper);
        // Words of other lengths whose first, middle and last bytes (or first and last four
        // bytes) are the word's: what a key without the length would confuse.
        if (!word.empty()) {
            probes.push_back(word + word.back());
            probes.push_back(std::string(1, word[0]) + word);
            probes.push_back(word + word);
        }
    }
    return probes;
}

std::string random_word(std::mt19937_64& random) {
    static constexpr std::string_view kBytes = "aeiostnrhdlbyAT'\0\xC3\xA9-"sv;
    const std::size_t length = random() % 14;
    std::string word;
    for (std::size_t i = 0; i < length; ++i) word += kBytes[random() % kBytes.size()];
    return word;
}

void expect_same_answers(const StringSet& words, std::uint64_t seed) {
    SCOPED_TRACE(korvanta::testing::seed_note(seed));
    const WordLookup lookup(words);
    EXPECT_EQ(lookup.empty(), words.empty());
    for (const std::string& probe : words_and_near_misses(words)) {
        ASSERT_EQ(lookup.contains(probe), words.count(probe) == 1) << "word: \"" << probe << "\"";
    }
    std::mt19937_64 random(seed);
    for (int i = 0; i < 200000; ++i) {
        const std::string probe = random_word(random);
        ASSERT_EQ(lookup.contains(probe), words.count(probe) == 1) << "word: \"" << probe << "\"";
    }
}

TEST(WordLookup, AnswersAsTheSetDoes) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    const StringSet sets[] = {
        korvanta::EnglishAnalyzer::default_stop_words(),
        {},
        // Words of every length around the eight-byte packing, with NUL and non-ASCII bytes.
        {"", "a", "ab", "abc", "abcd", "abcde", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop",
         std::string("a\0b", 3), std::string("\0", 1), std::string("a\0", 2), "caf\xC3\xA9", "stra\xC3\x9F" "e",
         "\xE6\x97\xA5\xE6\x9C\xAC", "running", "languages", "News", "internationalization"},
        // Only long words, and words that equal others but for the length.
        {"abcdefghij", "abcdefghijk", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"aaaa", "aaaaa", "aaaaaa", "aaaaaaa", "aaaaaaaa", "ab", "abb", "aab"},
    };
    for (const StringSet& words : sets) expect_same_answers(words, seed);
}

TEST(WordLookup, LargeRandomSets) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    std::mt19937_64 random(seed);
    for (const std::size_t size : {1u, 7u, 100u, 3000u}) {
        StringSet words;
        while (words.size() < size) words.insert(random_word(random));
        expect_same_answers(words, seed + size);
    }
}

}  // namespace
