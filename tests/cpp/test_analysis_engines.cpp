// Every way the English analyzer can run, on every option set and every kind of text, against
// the plain path. The engines:
//   - fused: what analysis runs by default (the per-token steps fused into one pass over the
//     streamed tokens, ASCII tokens in their own buffers, the term cache, the packed word
//     lookup, the ASCII segmenter, the normalization and folding tables);
//   - step_list: the standard tokenizer's list, then the analyzer's step list one step after
//     another, with the text primitives' fast forms;
//   - reference: reference mode (KORVANTA_REFERENCE=1), where none of the fast paths, tables
//     or caches runs and analysis is the plain ICU steps one after another.
// A new engine joins the enumeration; every case then runs on it too.
#include <korvanta/english_analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include "support/english_options.hpp"
#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/visited_tokens.hpp"
#include "text/reference_mode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

enum class Engine { fused, step_list, reference };
constexpr std::array all_engines = {Engine::fused, Engine::step_list, Engine::reference};

const char* name_of(Engine engine) {
    switch (engine) {
        case Engine::fused: return "fused";
        case Engine::step_list: return "step_list";
        case Engine::reference: return "reference";
    }
    return "?";
}

// What one engine makes of one text: the tokens (checked against the invariants, and for the
// analyzer's own operations against each other), the visited terms and the normalized text.
struct Outcome {
    std::string tokens;
    std::string visited;
    std::string normalized;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "tokens {" << outcome.tokens << "} visited {" << outcome.visited << "} normalized {"
               << outcome.normalized << "}";
}

Outcome run_analyzer(const EnglishAnalyzer& analyzer, std::string_view text) {
    return {testing::analyze_checked(analyzer, text),
            testing::checked_to_string(testing::visited_tokens(analyzer, text), text), analyzer.normalize(text)};
}

Outcome run(Engine engine, const EnglishAnalyzer& analyzer, std::string_view text) {
    switch (engine) {
        case Engine::fused: return run_analyzer(analyzer, text);
        case Engine::step_list: {
            std::vector<Token> tokens = StandardTokenizer().tokenize(text);
            apply_token_steps(analyzer.steps(), tokens);
            Analyzer::recompute_positions(tokens);
            const std::string rendered = testing::checked_to_string(tokens, text);
            return {rendered, rendered, apply_whole_text_steps(analyzer.steps(), text)};
        }
        case Engine::reference: {
            const detail::ReferenceModeOverride reference(true);
            return run_analyzer(analyzer, text);
        }
    }
    return {};
}

// Every engine against the reference; the message names the options, the engine and the text.
void expect_engines_agree(const EnglishAnalyzer& analyzer, std::string_view text, const std::string& what) {
    const Outcome expected = run(Engine::reference, analyzer, text);
    for (const Engine engine : all_engines) {
        if (engine == Engine::reference) continue;
        ASSERT_EQ(run(engine, analyzer, text), expected)
            << what << ", engine " << name_of(engine) << ", text {" << text << "}";
    }
}

// Bits 0-6 are the seven switches (english_options.hpp). Bit 7: stop and exclusion words in
// several cases and forms, some non-ASCII, some that match only after normalization, one
// empty. Bit 8: words that other option sets stem or keep, so that the same token means
// something else here (for the term cache, which is shared by all analyzers of a thread).
EnglishAnalyzerOptions options_from_bits(unsigned bits) {
    EnglishAnalyzerOptions options = testing::english_options_from_bits(bits);
    if (bits & 128) {
        options.stop_words = {"The", "the", "CATS", "caf\xC3\xA9", "it's", "\xEF\xBD\x94he", ""};
        options.stem_exclusion_set = {"running", "News", "caf\xC3\xA9s", "John's", "the"};
    }
    if (bits & 256) {
        options.stop_words = {"running", "cats", "News"};
        options.stem_exclusion_set = {"hopefulness", "generalizations", "CATS"};
    }
    return options;
}

// Chosen texts, grouped by what they exercise.
const std::vector<std::string> chosen_texts = {
    // Empty, stop words only, ASCII case and possessives.
    "",
    "a the and of stop words only",
    "The Cats' toys",
    "John's JOHN'S it's IT'S dogs' 's s' running RUNNING",
    "the THE The a an \xEF\xBD\x94he \xEF\xBC\xB4\xEF\xBC\xA8\xEF\xBC\xA5 news News",
    // Colon words and underscores.
    "foo:bar a:b:c 12:30 __init__ ___ x_y",
    // Non-ASCII: accents, ligatures, other apostrophes, Cyrillic, CJK, astral.
    "caf\xC3\xA9 CAF\xC3\x89S Caf\xC3\xA9's na\xC3\xAFve Stra\xC3\x9F" "e \xEF\xAC\x81nal",
    "John\xE2\x80\x99s John\xEF\xBC\x87s \xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
    // Folding scripts: Greek with tonos, Cyrillic, Vietnamese stacked marks, a decomposed accent,
    // fullwidth Latin, Hangul.
    "\xCE\x86\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 "
    "Vi\xE1\xBB\x87t e\xCC\x81t\xC3\xA9 \xEF\xBC\xA1\xEF\xBD\x82\xEF\xBD\x83 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
    // Ill-formed bytes, a lone surrogate's encoding.
    "ill\xFF" "formed \xC3 bytes \xED\xA0\x80",
    // Long tokens cut at the maximum of 255, a possessive after the cut.
    std::string(300, 'x') + " " + std::string(600, 'y') + "'s",
    // Colon-joined words cut at the maximum, the cut inside and after a colon.
    std::string(250, 'q') + ":The:" + std::string(10, 'x') + " the:end " + std::string(254, 'r') + ":it's",
    // Longer than one folding piece (1024 bytes) of non-ASCII words, and ASCII runs between
    // non-ASCII words long enough for the segmenter to cut there.
    [] {
        std::string text;
        for (int i = 0; i < 120; ++i) text += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9 ";
        for (int i = 0; i < 20; ++i) text += "running over the lazy dogs \xE6\x97\xA5\xE6\x9C\xAC ";
        return text;
    }(),
};

// Random text from pieces that the steps treat specially.
std::string random_piece_text(std::mt19937_64& random) {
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

// All 256 combinations of the seven switches and the first word sets, every chosen text and
// random ones of both kinds, on every engine.
TEST(AnalysisEngines, EveryOptionSetAndKindOfTextAgreeOnEveryEngine) {
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    std::mt19937_64 random(seed);
    for (unsigned bits = 0; bits < 256; ++bits) {
        const EnglishAnalyzer analyzer(options_from_bits(bits));
        std::vector<std::string> texts = chosen_texts;
        for (int i = 0; i < 12; ++i) texts.push_back(random_piece_text(random));
        for (int i = 0; i < 12; ++i) texts.push_back(testing::random_text(random));
        for (const std::string& text : texts) {
            expect_engines_agree(analyzer, text, "options " + std::to_string(bits));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The analyzer's step list is its options, in the documented order: normalization, stop
// words, keywords, then stemming and folding when they are on.
TEST(AnalysisEngines, StepListFollowsTheOptions) {
    for (unsigned bits = 0; bits < 128; ++bits) {
        const EnglishAnalyzer analyzer(options_from_bits(bits));
        const std::size_t expected = 3 + ((bits & 16) != 0) + ((bits & 32) != 0);
        EXPECT_EQ(analyzer.steps().size(), expected) << "options " << bits;
    }
}

// Short ASCII tokens take their result from a per-thread table of recent tokens, tagged with
// the analyzer whose steps made it. Texts of ASCII tokens drawn from a small pool (so that most
// repeat and come from the table) go to analyzers of different options in turn on one thread,
// and on a few threads at once: each must still give the reference. The pool has stop and
// exclusion words in mixed case, possessives, random tokens of up to 32 bytes and words of one
// long stem, around the longest token the table keeps (24).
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

// A token of one to eight pieces beyond ASCII (Cyrillic, accented and fullwidth letters,
// ligatures, CJK) with ASCII letters and possessive endings among them.
std::string non_ascii_token(std::mt19937_64& random) {
    static const std::vector<std::string> pieces = {
        "\xD0\xB4", "\xD0\x9C", "\xD1\x8F", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xEF\xAC\x81",
        "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xEF\xBC\xA1", "\xEF\xBD\x82", "a", "S", "\xE2\x80\x99s", "'s"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 8);
    std::string token;
    for (int n = count(random); n > 0; --n) token += pieces[piece(random)];
    return token;
}

const std::vector<unsigned> cache_option_sets = {95, 127, 95 | 128, 95 | 256, 93, 91, 79, 31, 0, 127 | 128};

// Rounds of (which analyzer, text, the reference's result), made before any thread runs: the
// reference mode is process-wide, so the threads below run the fused engine only.
struct Round {
    std::size_t analyzer = 0;
    std::string text;
    std::string expected;
};

std::vector<Round> alternating_rounds(std::uint64_t seed, const std::vector<EnglishAnalyzer>& analyzers) {
    std::mt19937_64 random(seed);
    std::vector<std::string> pool;
    for (int i = 0; i < 600; ++i) pool.push_back(i % 3 == 2 ? non_ascii_token(random) : ascii_token(random));
    std::uniform_int_distribution<std::size_t> from_pool(0, pool.size() - 1);
    std::uniform_int_distribution<int> fresh(0, 9);
    std::vector<Round> rounds;
    const detail::ReferenceModeOverride reference(true);
    for (std::size_t round = 0; round < 300; ++round) {
        Round r;
        for (int n = 0; n < 25; ++n) r.text += (fresh(random) == 0 ? ascii_token(random) : pool[from_pool(random)]) + " ";
        r.analyzer = round % analyzers.size();
        r.expected = testing::analyze_checked(analyzers[r.analyzer], r.text);
        rounds.push_back(std::move(r));
    }
    return rounds;
}

void check_rounds(const std::vector<EnglishAnalyzer>& analyzers, const std::vector<unsigned>& bits,
                  const std::vector<Round>& rounds) {
    for (const Round& round : rounds) {
        const EnglishAnalyzer& analyzer = analyzers[round.analyzer];
        ASSERT_EQ(testing::analyze_checked(analyzer, round.text), round.expected)
            << "options " << bits[round.analyzer] << " text " << round.text;
        ASSERT_EQ(testing::checked_to_string(testing::visited_tokens(analyzer, round.text), round.text),
                  round.expected)
            << "options " << bits[round.analyzer] << " text " << round.text;
    }
}

TEST(AnalysisEngines, RepeatedTokensAgreeAcrossAnalyzersAndThreads) {
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    struct Thread {
        std::vector<unsigned> bits;
        std::vector<EnglishAnalyzer> analyzers;
        std::vector<Round> rounds;
    };
    std::vector<Thread> plans;
    for (std::uint64_t t = 0; t <= 3; ++t) {
        // Each thread takes the option sets in another order.
        Thread plan;
        plan.bits = cache_option_sets;
        std::rotate(plan.bits.begin(), plan.bits.begin() + static_cast<std::ptrdiff_t>(t * 3), plan.bits.end());
        for (const unsigned bits : plan.bits) plan.analyzers.emplace_back(options_from_bits(bits));
        plan.rounds = alternating_rounds(seed + t, plan.analyzers);
        plans.push_back(std::move(plan));
    }
    check_rounds(plans[0].analyzers, plans[0].bits, plans[0].rounds);
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < plans.size(); ++t) {
        threads.emplace_back([&plan = plans[t]] { check_rounds(plan.analyzers, plan.bits, plan.rounds); });
    }
    for (std::thread& thread : threads) thread.join();
}

// The table's key is read from the token's bytes in words and overlapping loads, in a way that
// depends on the length: a key that missed or mixed up a byte would give one token another's
// result. For every length up to one past the longest kept token, tokens that differ from a
// base in one byte only (at each position, by a letter or by an apostrophe before an "s")
// follow the base and each other in one text, so that each is looked up right after a token
// that would share its key.
TEST(AnalysisEngines, TokensDifferingInOneByteGetTheirOwnResults) {
    const EnglishAnalyzer analyzer(options_from_bits(95));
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
        expect_engines_agree(analyzer, text, "length " + std::to_string(length));
    }
}

// The same for tokens beyond ASCII, which the table keeps as well: Cyrillic (two bytes a
// letter), accented Latin with a possessive, CJK (three bytes a character) and fullwidth
// letters that NFKC and lowercasing change, at every length in characters up to one past the
// longest kept token, each followed by variants with one character changed.
TEST(AnalysisEngines, NonAsciiTokensDifferingInOneCharacterGetTheirOwnResults) {
    struct Script {
        std::vector<std::string> letters;  // the base's characters, repeated as needed
        std::string other;                 // what replaces one of them
    };
    const std::vector<Script> scripts = {
        {{"\xD0\xB4", "\xD0\xBE", "\xD0\x9C", "\xD1\x8F"}, "\xD0\x96"},
        {{"c", "a", "f", "\xC3\xA9", "'", "s"}, "\xC3\x89"},
        {{"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E"}, "\xE4\xB8\xAD"},
        {{"\xEF\xBC\xA1", "\xEF\xBD\x82", "\xEF\xBD\x83"}, "\xEF\xBC\xB4"},
    };
    for (const unsigned bits : {95u, 127u, 95u | 128u}) {
        const EnglishAnalyzer analyzer(options_from_bits(bits));
        for (const Script& script : scripts) {
            std::vector<std::string> base;
            std::size_t bytes = 0;
            while (bytes <= 26) {
                base.push_back(script.letters[base.size() % script.letters.size()]);
                bytes += base.back().size();
                const auto joined = [](const std::vector<std::string>& characters) {
                    std::string out;
                    for (const std::string& c : characters) out += c;
                    return out;
                };
                const std::string word = joined(base);
                std::string text = word + " " + word + " ";
                for (std::size_t at = 0; at < base.size(); ++at) {
                    std::vector<std::string> variant = base;
                    variant[at] = script.other;
                    text += joined(variant) + " " + word + " " + joined(variant) + " ";
                }
                expect_engines_agree(analyzer, text, "options " + std::to_string(bits) + ", " +
                                                         std::to_string(bytes) + " bytes");
            }
        }
    }
}

// Tokens made only of CJK unified ideographs (U+4E00 to U+9FFF) pass the fused runner's steps
// untouched unless a stop or exclusion word is such a token. Every character of the block, in
// runs the dictionary segmenter cuts into words, next to the characters just outside it
// (U+4DFF, U+A000, extension A's U+3400, and compatibility ideographs, which NFKC changes),
// kana and Latin: on switches that each change some token, and on word sets with and without
// ideograph words.
TEST(AnalysisEngines, IdeographTokensAgreeOnEveryEngine) {
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    std::vector<std::string> texts;
    for (char32_t first = 0x4E00; first <= 0x9FFF; first += 64) {
        std::string text;
        for (char32_t c = first; c < first + 64 && c <= 0x9FFF; ++c) {
            text += utf8(c);
            if (c % 7 == 0) text += " ";
        }
        texts.push_back(text);
    }
    const std::vector<std::string> neighbours = {utf8(0x4DFF), utf8(0xA000), utf8(0x3400), utf8(0xF900),
                                                 utf8(0xFA0E), utf8(0x3042), "caf\xC3\xA9", "The", " "};
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    std::mt19937_64 random(seed);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int n = 0; n < 12; ++n) {
            text += random() % 3 == 0 ? neighbours[random() % neighbours.size()]
                                      : utf8(static_cast<char32_t>(0x4E00 + random() % 0x5200));
        }
        texts.push_back(text);
    }
    for (const unsigned bits : {0u, 1u, 31u, 95u, 127u, 95u | 128u}) {
        for (const char* ideograph_words : {"", "stop", "exclusion"}) {
            EnglishAnalyzerOptions options = options_from_bits(bits);
            // A word of the block, a compatibility ideograph that NFKC maps into it, and one
            // just outside it; each set on its own, since either turns the pass-by off.
            const std::string words = ideograph_words;
            if (!words.empty()) {
                (words == "stop" ? options.stop_words : options.stem_exclusion_set)
                    .insert({utf8(0x4E2D) + utf8(0x56FD), utf8(0xF900), utf8(0xA000)});
                texts.push_back(utf8(0x4E2D) + utf8(0x56FD) + " " + utf8(0x8C48) + " " + utf8(0xF900) + " " +
                                utf8(0xA000));
            }
            const EnglishAnalyzer analyzer(options);
            for (const std::string& text : texts) {
                expect_engines_agree(analyzer, text,
                                     "options " + std::to_string(bits) + ", ideograph words: " + words);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// A short token made in the tokenizer's buffer (here the last piece of a token cut at the
// maximum of 255) goes through the same term cache as a token viewed in the text. Each such
// piece comes right before or after a viewed token of the same bytes, so that one takes what
// the other left in the cache, and both must get the reference's result.
TEST(AnalysisEngines, CutPiecesAndViewedTokensShareTheCache) {
    const std::vector<std::string> words = {"Running", "running's", "THE", "the", "cats", "News",
                                            "hopefulness", "x_y", "abc123", "generalizationsOfThem"};
    for (const unsigned bits : {95u, 95u | 256u, 127u | 128u, 93u, 0u}) {
        const EnglishAnalyzer analyzer(options_from_bits(bits));
        for (const std::string& word : words) {
            const std::string cut = std::string(255, 'q') + word;
            for (const std::string& text : {cut + " " + word + " " + cut, word + " " + cut + " " + word}) {
                expect_engines_agree(analyzer, text, "options " + std::to_string(bits));
            }
        }
    }
}

// An analyzer made after another is gone often sits at the same address: the table must not
// give it the other's results. Each round makes a fresh analyzer whose options turn the same
// words into stop words, keywords or stemmed terms.
TEST(AnalysisEngines, ANewAnalyzerNeverSeesAnEarlierOnesResults) {
    const std::string text = "running cats News hopefulness running's";
    for (int round = 0; round < 40; ++round) {
        const unsigned bits = std::vector<unsigned>{95, 95 | 256, 93, 127 | 128}[static_cast<std::size_t>(round) % 4];
        auto analyzer = std::make_unique<EnglishAnalyzer>(options_from_bits(bits));
        expect_engines_agree(*analyzer, text, "options " + std::to_string(bits));
    }
}

// A copied analyzer shares its steps with the original and works after the original is gone.
TEST(AnalysisEngines, CopiesOutliveTheOriginal) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"running"};
    auto original = std::make_unique<EnglishAnalyzer>(options);
    const EnglishAnalyzer copy = *original;
    original.reset();
    for (const Engine engine : all_engines) {
        EXPECT_EQ(run(engine, copy, "The running dogs").tokens, "running[4,11)+2@1* dog[12,16)+1@2")
            << name_of(engine);
    }
}

// mark_keywords is the keyword step on its own: it marks and never clears.
TEST(AnalysisEngines, MarkKeywordsIsTheKeywordStep) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"Running"};
    std::vector<Token> tokens = {{"running", 0, 7, 0, 1, false}, {"Running", 8, 15, 1, 1, false},
                                 {"dogs", 16, 20, 2, 1, true}};
    EnglishAnalyzer(options).mark_keywords(tokens);
    EXPECT_EQ(to_string(tokens), "running[0,7)+1@0* Running[8,15)+1@1 dogs[16,20)+1@2*");
    EnglishAnalyzer().mark_keywords(tokens);
    EXPECT_EQ(to_string(tokens), "running[0,7)+1@0* Running[8,15)+1@1 dogs[16,20)+1@2*");
}

// The switch tests use: it nests, and each level restores the one before it.
TEST(AnalysisEngines, ReferenceModeOverrideNestsAndRestores) {
    const bool outside = detail::reference_mode();
    {
        const detail::ReferenceModeOverride on(true);
        EXPECT_TRUE(detail::reference_mode());
        {
            const detail::ReferenceModeOverride off(false);
            EXPECT_FALSE(detail::reference_mode());
        }
        EXPECT_TRUE(detail::reference_mode());
    }
    EXPECT_EQ(detail::reference_mode(), outside);
}

}  // namespace
}  // namespace korvanta
