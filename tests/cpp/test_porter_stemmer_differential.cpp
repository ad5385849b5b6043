// The buffer-based Porter stemmer against the reference stemmer it replaced: every entry
// point must give the reference's stem byte for byte. Exhaustive over short words of letters
// that reach every rule, then every short stem in front of every ending the rules know,
// then seeded random byte strings, then the words of this repository's and Python's text
// files and of the cached benchmark corpora when a build made them.
#include <korvanta/detail/porter_stemmer.hpp>

#include "support/random_text.hpp"
#include "support/reference_porter_stemmer.hpp"
#include "support/text_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using korvanta::detail::porter_stem;
using korvanta::detail::porter_stem_in_place;
using korvanta::testing::read_file;
using korvanta::testing::text_files_under;
using korvanta::testing::reference_porter_stem;

// Counts disagreements and keeps the first few words for the failure message.
class Differ {
public:
    explicit Differ(std::string what) : what_(std::move(what)) {}

    // Checks porter_stem and, when every_form, the two in-place forms too; the buffer form
    // gets bytes after the word that it must leave alone.
    void check(std::string_view word, bool every_form = false) {
        ++words_;
        const std::string expected = reference_porter_stem(word);
        if (porter_stem(word) != expected) return note(word, "porter_stem");
        if (!every_form) return;
        std::string in_place(word);
        porter_stem_in_place(in_place);
        if (in_place != expected) return note(word, "porter_stem_in_place(std::string&)");
        std::string buffer(word);
        buffer += "\xFF#guard";
        const std::size_t length = porter_stem_in_place(buffer.data(), word.size());
        if (std::string_view(buffer.data(), length) != expected ||
            buffer.compare(word.size(), std::string::npos, "\xFF#guard") != 0) {
            return note(word, "porter_stem_in_place(char*, size)");
        }
    }

    void expect_none() const {
        EXPECT_EQ(mismatches_, 0u) << what_ << ": " << mismatches_ << " of " << words_
                                   << " words differ from the reference, first:" << examples_;
        EXPECT_GT(words_, 0u) << what_;
    }

private:
    void note(std::string_view word, const char* form) {
        if (++mismatches_ <= 10) {
            examples_ += "\n  " + std::string(form) + " \"" + std::string(word) + "\": reference \"" +
                         reference_porter_stem(word) + "\", got \"" + porter_stem(word) + "\"";
        }
    }

    std::string what_;
    std::uint64_t words_ = 0;
    std::uint64_t mismatches_ = 0;
    std::string examples_;
};

// Calls visit with every string of length 0 to max_length over the alphabet.
template <typename Visit>
void for_each_string(std::string_view alphabet, std::size_t max_length, Visit visit) {
    std::string word;
    std::vector<std::size_t> digits;
    for (std::size_t length = 0; length <= max_length; ++length) {
        digits.assign(length, 0);
        word.assign(length, alphabet[0]);
        while (true) {
            visit(std::string_view(word));
            std::size_t i = length;
            while (i > 0 && digits[i - 1] + 1 == alphabet.size()) {
                digits[i - 1] = 0;
                word[i - 1] = alphabet[0];
                --i;
            }
            if (i == 0) break;
            word[i - 1] = alphabet[++digits[i - 1]];
        }
    }
}

TEST(PorterStemmerDifferential, EveryShortWordOverRuleLetters) {
    // Vowels, y, the consonants the undoubling, e-restoring and final-l rules look at, and
    // the ed and ing endings.
    Differ differ("words of up to 6 bytes");
    for_each_string("aeiysltzbdgn", 6, [&](std::string_view word) { differ.check(word); });
    differ.expect_none();
}

TEST(PorterStemmerDifferential, ShortStemsBeforeEveryEnding) {
    // Every ending and replacement of the rules, bare and with what steps 1a and 1b remove,
    // after every stem of up to 4 bytes over vowels, y, consonants with special roles, an
    // uppercase letter, an apostrophe and a byte of a multi-byte character.
    const std::vector<std::string> endings = {
        "sses", "ies", "ss", "s", "eed", "ed", "ing", "at", "bl", "iz", "y", "ational", "tional",
        "enci", "anci", "izer", "logi", "bli", "alli", "entli", "eli", "ousli", "ization", "ation",
        "ator", "alism", "iveness", "fulness", "ousness", "aliti", "iviti", "biliti", "icate",
        "ative", "alize", "iciti", "ical", "ful", "ness", "al", "ance", "ence", "er", "ic", "able",
        "ible", "ant", "ement", "ment", "ent", "sion", "tion", "ion", "ou", "ism", "ate", "iti",
        "ous", "ive", "ize", "e", "ll", "l", "ate", "tion", "ence", "ance", "ize", "ble", "ic",
        "ing", "ed"};
    std::vector<std::string> tails;
    for (const std::string& ending : endings) {
        for (const char* after : {"", "s", "ed", "ing", "es", "e", "ly"}) tails.push_back(ending + after);
    }
    std::sort(tails.begin(), tails.end());
    tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
    Differ differ("short stems before endings");
    std::string word;
    for_each_string("aeouysltcwxS'\xA0", 3, [&](std::string_view stem) {
        for (const std::string& tail : tails) {
            word.assign(stem);
            word += tail;
            differ.check(word);
        }
    });
    differ.expect_none();
}

TEST(PorterStemmerDifferential, SeededRandomByteStrings) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    SCOPED_TRACE(korvanta::testing::seed_note(seed));
    std::mt19937_64 random(seed);
    // Mostly lowercase letters weighted towards vowels and suffix letters, now and then any
    // byte at all (uppercase, punctuation, NUL, UTF-8 lead and continuation bytes).
    const std::string_view common = "aeiouyaeiouysslltteeddggnnbbzzccrrmmvvwxfhkjpq";
    Differ differ("random byte strings");
    std::string word;
    for (int round = 0; round < 400000; ++round) {
        const std::size_t length = random() % 16;
        word.clear();
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint64_t roll = random();
            word += (roll % 16 == 0) ? static_cast<char>(roll >> 8) : common[(roll >> 8) % common.size()];
        }
        differ.check(word, true);
    }
    differ.expect_none();
}

// Maximal runs of letters, digits, apostrophes and non-ASCII bytes, each as it stands and
// in ASCII lowercase, as the analyzer would hand most of them to the stemmer.
void add_words(std::string_view text, std::unordered_set<std::string>& words) {
    auto in_word = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || std::isalnum(byte) != 0 || c == '\'';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !in_word(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && in_word(text[i])) ++i;
        if (i == start) continue;
        std::string word(text.substr(start, i - start));
        words.insert(word);
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
        words.insert(std::move(word));
    }
}

TEST(PorterStemmerDifferential, WordsOfTextFilesAndCorpora) {
    std::unordered_set<std::string> words;
    std::size_t files = 0;
    for (const std::filesystem::path& path :
         text_files_under({KORVANTA_SOURCE_DIR, KORVANTA_PYTHON_LIBRARY_DIR},
                          {".py", ".md", ".txt", ".rst", ".tsv", ".cpp"})) {
        add_words(read_file(path), words);
        ++files;
    }
    // The benchmark corpora (documents framed by a 4-byte length), when a benchmark run has
    // cached them in this checkout.
    for (const char* name : {"english.corpus", "non-ascii.corpus"}) {
        const std::filesystem::path path = std::filesystem::path(KORVANTA_SOURCE_DIR) / "build" / "corpus" / name;
        if (!std::filesystem::is_regular_file(path)) continue;
        const std::string data = read_file(path);
        for (std::size_t at = 0; at + 4 <= data.size();) {
            std::uint32_t length = 0;
            std::memcpy(&length, data.data() + at, 4);
            add_words(std::string_view(data).substr(at + 4, length), words);
            at += 4 + length;
        }
        ++files;
    }
    std::printf("%zu distinct words from %zu files\n", words.size(), files);
    ASSERT_GT(files, 20u) << "text directories: " << KORVANTA_SOURCE_DIR << ", "
                          << KORVANTA_PYTHON_LIBRARY_DIR;
    Differ differ("words of text files");
    for (const std::string& word : words) differ.check(word, true);
    differ.expect_none();
}

}  // namespace
