// The English analyzer runs its token steps per token in one pass, with ASCII tokens in
// their own buffers, taking the tokens one at a time as the tokenizer makes them. Here the
// same analysis is built step by step from a token list (made by the list-building tokenizer
// kept as the reference) and the public units (normalize_english_token_utf8 over every
// token, StopFilter, keyword marking, PorterStemFilter, AsciiFoldingFilter,
// recompute_positions), and analyze, analyze_terms, analyze_term, analyze_to_string and
// for_each_term must give exactly its tokens, for every option combination, on chosen and on
// random text.
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_analyzer.hpp>
#include <korvanta/porter_stem_filter.hpp>
#include <korvanta/stop_filter.hpp>

#include "support/english_options.hpp"
#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/reference_tokenizer.hpp"
#include "support/visited_tokens.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

StringSet normalized(const StringSet& words, const EnglishAnalyzerOptions& options) {
    StringSet out;
    for (const std::string& word : words) {
        out.insert(detail::normalize_english_token_utf8(word, options.unicode_normalization,
                                                        options.english_possessive, options.lowercase));
    }
    return out;
}

std::vector<Token> step_by_step(const EnglishAnalyzerOptions& options, std::string_view text) {
    std::vector<Token> tokens = testing::reference_standard_tokenize(text, 255, {});
    for (Token& token : tokens) {
        token.text = detail::normalize_english_token_utf8(
            token.text, options.unicode_normalization, options.english_possessive, options.lowercase);
    }
    const StringSet stop_source = !options.stop_filter ? StringSet{}
                                  : options.use_default_stop_words ? EnglishAnalyzer::default_stop_words()
                                                                   : options.stop_words;
    StopFilter(normalized(stop_source, options)).apply(tokens);
    const StringSet exclusions = normalized(options.stem_exclusion_set, options);
    for (Token& token : tokens) {
        if (exclusions.contains(token.text)) token.keyword = true;
    }
    if (options.stemming) PorterStemFilter().apply(tokens);
    if (options.ascii_folding) AsciiFoldingFilter().apply(tokens);
    Analyzer::recompute_positions(tokens);
    return tokens;
}

std::string visited(const Analyzer& analyzer, std::string_view text) {
    return testing::checked_to_string(testing::visited_tokens(analyzer, text), text);
}

EnglishAnalyzerOptions options_from_bits(unsigned bits) {
    EnglishAnalyzerOptions options = testing::english_options_from_bits(bits);
    // Bit 128: stop and exclusion words in several cases and forms, some non-ASCII, some
    // that only match after normalization, one empty.
    if (bits & 128) {
        options.stop_words = {"The", "the", "CATS", "caf\xC3\xA9", "it's", "\xEF\xBD\x94he", ""};
        options.stem_exclusion_set = {"running", "News", "caf\xC3\xA9s", "John's", "the"};
    }
    return options;
}

const std::vector<std::string> chosen_texts = {
    "",
    "The Cats' toys",
    "John's JOHN'S it's IT'S dogs' 's s' running RUNNING",
    "the THE The a an \xEF\xBD\x94he \xEF\xBC\xB4\xEF\xBC\xA8\xEF\xBC\xA5 news News",
    "foo:bar a:b:c 12:30 __init__ ___ x_y",
    "caf\xC3\xA9 CAF\xC3\x89S Caf\xC3\xA9's na\xC3\xAFve Stra\xC3\x9F" "e \xEF\xAC\x81nal",
    "John\xE2\x80\x99s John\xEF\xBC\x87s \xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
    "ill\xFF" "formed \xC3 bytes \xED\xA0\x80",
    std::string(300, 'x') + " " + std::string(600, 'y') + "'s",
    // Colon-joined words cut at the maximum of 255, the cut inside and after a colon.
    std::string(250, 'q') + ":The:" + std::string(10, 'x') + " the:end " + std::string(254, 'r') + ":it's",
    "a the and of stop words only",
};

std::string random_text(std::mt19937_64& random) {
    static const std::vector<std::string> parts = {
        "the", "The", "THE", "cats", "CATS", "John's", "JOHN'S", "it's", "running", "News",
        "hopefulness", "generalizations", "foo", ":", "12", "3.5", "_", "'", "'s", " ", " ",
        " ", "\n", ",", ".", "\t", "-", "caf\xC3\xA9", "CAF\xC3\x89S", "e\xCC\x81",
        "\xEF\xAC\x81", "\xE2\x80\x99s", "\xEF\xBC\x87s", "\xEF\xBD\x94he", "\xD0\xB9",
        "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\xC3", std::string(120, 'a')};
    std::uniform_int_distribution<std::size_t> count(0, 40);
    std::uniform_int_distribution<std::size_t> which(0, parts.size() - 1);
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += parts[which(random)];
    return text;
}

TEST(EnglishTokenChain, EqualsTheStepsRunOneAfterTheOther) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    std::mt19937_64 random(seed);
    for (unsigned bits = 0; bits < 256; ++bits) {
        const EnglishAnalyzerOptions options = options_from_bits(bits);
        const EnglishAnalyzer analyzer(options);
        std::vector<std::string> texts = chosen_texts;
        for (int i = 0; i < 30; ++i) texts.push_back(random_text(random));
        for (const std::string& text : texts) {
            const std::string expected = testing::checked_to_string(step_by_step(options, text), text);
            ASSERT_EQ(testing::analyze_checked(analyzer, text), expected)
                << "options " << bits << " seed " << seed << " text " << text;
            ASSERT_EQ(visited(analyzer, text), expected)
                << "options " << bits << " seed " << seed << " text " << text;
        }
    }
}

// Short ASCII tokens take their result from a per-thread table of recent tokens, tagged with
// the analyzer's steps that made it. Texts of ASCII tokens drawn from a small pool (so that
// most repeat and come from the table) go to analyzers of different options in turn on one
// thread, and on a few threads at once: each must still give the steps run one after the
// other. The pool has stop and exclusion words in mixed case, possessives, random tokens of up
// to 32 bytes and words of one long stem, around the longest token the table keeps (24).
std::string ascii_token(std::mt19937_64& random) {
    static const std::vector<std::string> words = {
        "the", "The", "THE", "a", "and", "it's", "IT'S", "cats", "CATS", "Cats's", "running",
        "RUNNING", "News", "news's", "John's", "JOHN'S", "hopefulness", "generalizations",
        "x_y", "abc123", "12", "3.5", "o'clock", "s", "'s"};
    // Stems of 22 and 24 letters with endings: 22 to 31 bytes, alike in the first 22 or 24,
    // so that tokens the table does not keep share their first 24 bytes with ones it keeps.
    static const std::vector<std::string> long_words = [] {
        std::vector<std::string> out;
        for (const std::string stem : {"internationalizational", "INTERNATIONALIZATIONAL",
                                       "internationalizationalis", "Internationalizationalis"}) {
            for (const char* ending : {"", "s", "'s", "'S", "es", "ss", "ly", "ing", "ed", "ed's", "ed'S",
                                       "ation", "ating", "ations", "atingly", "m", "ms", "m's"}) {
                out.push_back(stem + ending);
            }
        }
        return out;
    }();
    std::uniform_int_distribution<int> kind(0, 3);
    const int pick = kind(random);
    if (pick == 0) return long_words[std::uniform_int_distribution<std::size_t>(0, long_words.size() - 1)(random)];
    if (pick == 1) return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
    std::uniform_int_distribution<std::size_t> length(1, kind(random) == 0 ? 8 : 30);
    std::uniform_int_distribution<int> letter(0, 51);
    std::string token;
    for (std::size_t n = length(random); n > 0; --n) {
        const int l = letter(random);
        token += static_cast<char>(l < 26 ? 'a' + l : 'A' + (l - 26));
    }
    const int suffix = kind(random);
    if (suffix == 0) token += "'s";
    if (suffix == 1) token += "'S";
    return token;
}

EnglishAnalyzerOptions cache_check_options(unsigned bits) {
    EnglishAnalyzerOptions options = options_from_bits(bits);
    if (bits & 256) {
        // Words that other option sets stem or keep: the same token means something else here.
        options.stop_words = {"running", "cats", "News"};
        options.stem_exclusion_set = {"hopefulness", "generalizations", "CATS"};
    }
    return options;
}

void check_alternating_analyzers(std::uint64_t seed, const std::vector<unsigned>& option_bits) {
    std::mt19937_64 random(seed);
    std::vector<EnglishAnalyzerOptions> options;
    std::vector<EnglishAnalyzer> analyzers;
    for (const unsigned bits : option_bits) {
        options.push_back(cache_check_options(bits));
        analyzers.emplace_back(options.back());
    }
    std::vector<std::string> pool;
    for (int i = 0; i < 600; ++i) pool.push_back(ascii_token(random));
    std::uniform_int_distribution<std::size_t> from_pool(0, pool.size() - 1);
    std::uniform_int_distribution<int> fresh(0, 9);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int n = 0; n < 25; ++n) text += (fresh(random) == 0 ? ascii_token(random) : pool[from_pool(random)]) + " ";
        const std::size_t which = static_cast<std::size_t>(round) % analyzers.size();
        const std::string expected = testing::checked_to_string(step_by_step(options[which], text), text);
        ASSERT_EQ(testing::analyze_checked(analyzers[which], text), expected)
            << "options " << option_bits[which] << " seed " << seed << " text " << text;
        ASSERT_EQ(visited(analyzers[which], text), expected)
            << "options " << option_bits[which] << " seed " << seed << " text " << text;
    }
}

const std::vector<unsigned> cache_option_sets = {95, 127, 95 | 128, 95 | 256, 93, 91, 79, 31, 0, 127 | 128};

TEST(EnglishTokenChain, RepeatedAsciiTokensEqualTheStepsAcrossAnalyzersAndThreads) {
    const std::uint64_t seed = korvanta::testing::test_seed();
    check_alternating_analyzers(seed, cache_option_sets);
    std::vector<std::thread> threads;
    for (std::uint64_t t = 1; t <= 3; ++t) {
        threads.emplace_back([seed, t] {
            // Each thread takes the option sets in another order.
            std::vector<unsigned> bits = cache_option_sets;
            std::rotate(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(t * 3), bits.end());
            check_alternating_analyzers(seed + t, bits);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// The table's key is read from the token's bytes in words and overlapping loads, in a way
// that depends on the length: a key that missed or mixed up a byte would give one token
// another's result. For every length up to one past the longest kept token, tokens that
// differ from a base in one byte only (at each position, by a letter or by an apostrophe
// before an "s") follow the base and each other in one text, so that each is looked up right
// after a token that would share its key.
TEST(EnglishTokenChain, TokensDifferingInOneByteGetTheirOwnResults) {
    const EnglishAnalyzerOptions options = cache_check_options(95);
    const EnglishAnalyzer analyzer(options);
    const std::string letters = "generalizationsofrunning";
    for (std::size_t length = 1; length <= letters.size() + 1; ++length) {
        const std::string base = (letters + "s").substr(0, length);
        std::string text = base + " " + base + " ";
        for (std::size_t at = 0; at < length; ++at) {
            for (const char other : {'q', 'E', '\''}) {
                std::string variant = base;
                if (variant[at] == other) continue;
                variant[at] = other;
                text += variant + " " + base + " " + variant + " ";
            }
        }
        const std::string expected = testing::checked_to_string(step_by_step(options, text), text);
        ASSERT_EQ(testing::analyze_checked(analyzer, text), expected) << "length " << length;
        ASSERT_EQ(visited(analyzer, text), expected) << "length " << length;
    }
}

// A short token made in the tokenizer's buffer (here the last piece of a token cut at the
// maximum of 255) goes through the same term cache as a token viewed in the text. Each such
// piece comes right before or after a viewed token of the same bytes, so that one takes what
// the other left in the cache, and both must get what the steps give.
TEST(EnglishTokenChain, CutPiecesAndViewedTokensShareTheCache) {
    const std::vector<std::string> words = {"Running", "running's", "THE", "the", "cats", "News",
                                            "hopefulness", "x_y", "abc123", "generalizationsOfThem"};
    for (const unsigned bits : {95u, 95u | 256u, 127u | 128u, 93u, 0u}) {
        const EnglishAnalyzerOptions options = cache_check_options(bits);
        const EnglishAnalyzer analyzer(options);
        for (const std::string& word : words) {
            const std::string cut = std::string(255, 'q') + word;
            for (const std::string& text : {cut + " " + word + " " + cut, word + " " + cut + " " + word}) {
                const std::string expected = testing::checked_to_string(step_by_step(options, text), text);
                ASSERT_EQ(testing::analyze_checked(analyzer, text), expected) << "options " << bits << " " << word;
                ASSERT_EQ(visited(analyzer, text), expected) << "options " << bits << " " << word;
            }
        }
    }
}

// An analyzer made after another is gone often sits at the same address: the table must not
// give it the other's results. Each round makes a fresh analyzer whose options turn the same
// words into stop words, keywords or stemmed terms.
TEST(EnglishTokenChain, ANewAnalyzerNeverSeesAnEarlierOnesResults) {
    const std::string text = "running cats News hopefulness running's";
    for (int round = 0; round < 40; ++round) {
        const unsigned bits = std::vector<unsigned>{95, 95 | 256, 93, 127 | 128}[static_cast<std::size_t>(round) % 4];
        const EnglishAnalyzerOptions options = cache_check_options(bits);
        auto analyzer = std::make_unique<EnglishAnalyzer>(options);
        const std::string expected = testing::checked_to_string(step_by_step(options, text), text);
        ASSERT_EQ(testing::analyze_checked(*analyzer, text), expected) << "options " << bits;
        ASSERT_EQ(visited(*analyzer, text), expected) << "options " << bits;
    }
}

// A copied analyzer shares its fused steps with the original and works after the original
// is gone.
TEST(EnglishTokenChain, CopiesOutliveTheOriginal) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"running"};
    auto original = std::make_unique<EnglishAnalyzer>(options);
    const EnglishAnalyzer copy = *original;
    original.reset();
    EXPECT_EQ(copy.analyze_terms("The running dogs"), (std::vector<std::string>{"running", "dog"}));
}

}  // namespace
}  // namespace korvanta
