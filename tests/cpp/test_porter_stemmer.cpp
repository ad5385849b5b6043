#include <korvanta/detail/porter_stemmer.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using korvanta::detail::porter_stem;

struct StemCase {
    std::string word;
    std::string stem;
};

void expect_stems(const std::vector<StemCase>& cases) {
    for (const StemCase& c : cases) EXPECT_EQ(porter_stem(c.word), c.stem) << "word: " << c.word;
}

TEST(PorterStemmer, StepOneRules) {
    expect_stems({
        // Empty input, and words of one or two bytes are left alone.
        {"", ""}, {"a", "a"}, {"s", "s"}, {"is", "is"}, {"as", "as"}, {"by", "by"}, {"ed", "ed"},
        // Step 1a, including words that are all ending.
        {"ies", "i"}, {"sses", "ss"}, {"caresses", "caress"}, {"ponies", "poni"}, {"ties", "ti"},
        {"caress", "caress"}, {"cats", "cat"},
        // eed needs m > 0; ed and ing need a vowel in the stem.
        {"feed", "feed"}, {"agreed", "agre"}, {"bled", "bled"}, {"sing", "sing"},
        // Doubled consonants are undoubled, except l, s and z.
        {"motoring", "motor"}, {"running", "run"}, {"hopping", "hop"}, {"falling", "fall"},
        {"hissing", "hiss"}, {"fizzed", "fizz"},
        // at, iz and the appended e after a short stem.
        {"conflated", "conflat"}, {"sized", "size"}, {"filing", "file"},
        // A one-byte stem with a vowel; a stem y that is a consonant.
        {"oed", "o"}, {"ying", "ying"},
        // Step 1c and the y rule.
        {"happy", "happi"}, {"sky", "sky"}, {"syzygy", "syzygi"},
    });
}

TEST(PorterStemmer, LaterSteps) {
    expect_stems({
        // The two step 2 departures from the published rules: logi and bli.
        {"archaeology", "archaeolog"}, {"possibli", "possibl"},
        // Steps 2 to 4 in sequence.
        {"relational", "relat"}, {"conditional", "condit"}, {"rational", "ration"},
        {"generalization", "gener"}, {"oscillators", "oscil"}, {"generously", "gener"},
        {"hopefulness", "hope"}, {"electrical", "electr"},
        // ement is found first; its stem agr has m = 1, and ment and ent are not tried.
        {"agreement", "agreement"},
        // Step 2 finds ational with an empty stem and stops; step 4 then removes al.
        {"ational", "ation"},
        // Steps 5a and 5b.
        {"probate", "probat"}, {"rate", "rate"}, {"cease", "ceas"}, {"controll", "control"},
        {"roll", "roll"},
    });
}

TEST(PorterStemmer, BytesOutsideLowercaseAsciiAreConsonants) {
    expect_stems({
        // Uppercase letters match no ending.
        {"CATS", "CATS"}, {"Cats", "Cat"},
        // Punctuation is a consonant.
        {"don't", "don't"},
        // Only the final s goes; the two bytes of é count as consonants.
        {"cafés", "café"},
    });
}

TEST(PorterStemmer, DoubledByteOfMultiByteCharacterIsKept) {
    expect_stems({
        // Guards against cutting U+1820 (E1 A0 A0) or U+10000 (F0 90 80 80) in half: their
        // last two bytes are an equal "double consonant" once ed or ing is removed.
        {"a\u1820ed", "a\u1820"},
        {"a\u1820ing", "a\u1820"},
        {"o\U00010000ed", "o\U00010000"},
        // Doubled ASCII consonants are still undoubled next to such characters.
        {"\u1820apped", "\u1820ap"},
    });
}

// Common English words with stems worked out by hand from the rules.
TEST(PorterStemmer, CommonEnglishWords) {
    std::ifstream file(KORVANTA_TEST_DATA_DIR "/porter_words.tsv");
    ASSERT_TRUE(file.is_open());
    std::vector<StemCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    ASSERT_FALSE(cases.empty());
    expect_stems(cases);
}

std::string non_ascii_bytes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) out += c;
    }
    return out;
}

// Random words built from suffix-heavy pieces and multi-byte characters. Every rule removes
// or rewrites ASCII bytes only, so the multi-byte characters survive whole and in order, the
// stem is never longer than the word, and it differs from the word only near its end.
TEST(PorterStemmer, RandomWordsKeepInvariants) {
    const std::vector<std::string> pieces = {
        "a", "e", "i", "o", "u", "y", "s", "l", "t", "b", "n", "c", "z", "g", "p", "r",
        "ing", "ed", "eed", "ation", "ness", "ful", "li", "al", "iz", "bl", "ment", "ive",
        "é", "\u1820", "\U00010000", "ß", "'", "S"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> piece_count(0, 8);
    std::uniform_int_distribution<std::size_t> piece_index(0, pieces.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string word;
        for (std::size_t n = piece_count(random); n > 0; --n) word += pieces[piece_index(random)];
        const std::string stem = porter_stem(word);
        ASSERT_LE(stem.size(), word.size()) << word;
        ASSERT_EQ(non_ascii_bytes(stem), non_ascii_bytes(word)) << word;
        const std::size_t unchanged = stem.size() > 3 ? stem.size() - 3 : 0;
        ASSERT_EQ(stem.substr(0, unchanged), word.substr(0, unchanged)) << word;
    }
}

}  // namespace
