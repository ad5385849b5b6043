// Every way the English analyzer can run, on every option set and every kind of text, against
// the plain path. The engines:
//   - fused: what analysis runs by default, every fast path on (the per-token steps fused
//     into one pass over the streamed tokens, ASCII tokens in their own buffers, the term
//     cache, the packed word lookup, the ASCII segmenter, the normalization and folding
//     tables);
//   - step_list: the standard tokenizer's list, then the analyzer's step list one step after
//     another, with the text primitives' fast forms;
//   - one engine per fast path of the registry (text/fast_paths.hpp), named after it, with
//     that fast path alone on (and the one it runs inside), so that a mismatch names the fast
//     path at fault;
//   - reference: every fast path off (KORVANTA_REFERENCE=1), where analysis is the plain ICU
//     steps one after another.
// A new engine joins the enumeration; every case then runs on it too.
#include <korvanta/english_analyzer.hpp>
#include <korvanta/fast_paths.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include "support/english_options.hpp"
#include "support/gtest_checks.hpp"
#include "support/random_text.hpp"
#include "support/visited_tokens.hpp"
#include "text/fast_paths.hpp"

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

struct Engine {
    std::string name;
    bool step_list = false;
    // The fast paths turned off while the analyzer runs.
    detail::FastPathSet off = 0;
    // One fast path alone on.
    bool alone = false;
};

const std::vector<Engine>& all_engines() {
    static const std::vector<Engine> engines = [] {
        std::vector<Engine> list = {{"fused", false, 0}, {"step_list", true, 0}};
        for (const detail::FastPathEntry& entry : detail::fast_path_table()) {
            // Terms made into Python strs: the Python suite runs that one.
            if (entry.path == detail::FastPath::python_strings) continue;
            const detail::FastPathSet on = detail::fast_path_bit(entry.path) | detail::fast_path_bit(entry.needs);
            list.push_back({std::string(entry.name), false, detail::all_fast_paths & ~on, true});
        }
        list.push_back({"reference", false, detail::all_fast_paths});
        return list;
    }();
    return engines;
}

const Engine& reference_engine() { return all_engines().back(); }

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

Outcome run(const Engine& engine, const EnglishAnalyzer& analyzer, std::string_view text) {
    const detail::FastPathOverride paths(engine.off);
    if (!engine.step_list) return run_analyzer(analyzer, text);
    std::vector<Token> tokens = StandardTokenizer().tokenize(text);
    apply_token_steps(analyzer.steps(), tokens);
    Analyzer::recompute_positions(tokens);
    const std::string rendered = testing::checked_to_string(tokens, text);
    return {rendered, rendered, apply_whole_text_steps(analyzer.steps(), text)};
}

// Every engine against the reference (without the fast paths alone when `alone` is false).
// The message names the options, the text and every engine that differs: a fault in one fast
// path shows as that fast path's engine and the fused one, so the fast path at fault is named.
void expect_engines_agree(const EnglishAnalyzer& analyzer, std::string_view text, const std::string& what,
                          bool alone = true) {
    const Outcome expected = run(reference_engine(), analyzer, text);
    std::string differing;
    std::string first_difference;
    for (const Engine& engine : all_engines()) {
        if (&engine == &reference_engine() || (engine.alone && !alone)) continue;
        const Outcome outcome = run(engine, analyzer, text);
        if (outcome == expected) continue;
        differing += (differing.empty() ? "" : ", ") + engine.name;
        if (first_difference.empty()) first_difference = ::testing::PrintToString(outcome);
    }
    ASSERT_EQ(differing, "") << what << ", text {" << text << "}\n  " << differing << " gave " << first_difference
                             << "\n  reference gave " << ::testing::PrintToString(expected);
}

// The option sets: every combination of the boolean options comes from the option table
// (support/english_options.hpp), and word sets go on top. Mixed: stop and exclusion words in
// several cases and forms, some non-ASCII, some that match only after normalization, one
// empty. Other meanings: words that other option sets stem or keep, so that the same token
// means something else here (for the term cache, which is shared by all analyzers of a
// thread).
enum class Words { none, mixed, other_meanings };

EnglishAnalyzerOptions with_words(EnglishAnalyzerOptions options, Words words) {
    if (words == Words::mixed) {
        options.stop_words = {"The", "the", "CATS", "caf\xC3\xA9", "it's", "\xEF\xBD\x94he", ""};
        options.stem_exclusion_set = {"running", "News", "caf\xC3\xA9s", "John's", "the"};
    }
    if (words == Words::other_meanings) {
        options.stop_words = {"running", "cats", "News"};
        options.stem_exclusion_set = {"hopefulness", "generalizations", "CATS"};
    }
    return options;
}

// Options from their text forms, with word sets.
EnglishAnalyzerOptions options_of(std::string_view settings, Words words = Words::none) {
    return with_words(testing::english_options(settings), words);
}

const std::string_view every_switch_off =
    "unicode_normalization=0 lowercase=0 english_possessive=0 stop_filter=0 stemming=0 use_default_stop_words=0";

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

// Every combination of the boolean options, without and with the mixed word sets, every
// chosen text and random ones of both kinds, on every engine; the fast paths alone on about
// one option set in KORVANTA_TEST_SAMPLE_STEP (the sanitizer builds sample).
TEST(AnalysisEngines, EveryOptionSetAndKindOfTextAgreeOnEveryEngine) {
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    std::mt19937_64 random(seed);
    const std::size_t step = testing::sample_step();
    for (const Words words : {Words::none, Words::mixed}) {
        for (const EnglishAnalyzerOptions& switches : testing::every_boolean_combination()) {
            // Drawn, not every step-th set: those would share their first booleans.
            const bool alone = random() % step == 0;
            const EnglishAnalyzerOptions options = with_words(switches, words);
            const EnglishAnalyzer analyzer(options);
            std::vector<std::string> texts = chosen_texts;
            for (int i = 0; i < 12; ++i) texts.push_back(random_piece_text(random));
            for (int i = 0; i < 12; ++i) texts.push_back(testing::random_text(random));
            for (const std::string& text : texts) {
                expect_engines_agree(analyzer, text, "options " + testing::describe(options), alone);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// The analyzer's step list is its options, in the documented order: normalization, stop
// words, keywords, then stemming and folding when they are on.
TEST(AnalysisEngines, StepListFollowsTheOptions) {
    for (const EnglishAnalyzerOptions& options : testing::every_boolean_combination()) {
        const EnglishAnalyzer analyzer(options);
        const std::size_t expected = 3 + std::size_t{options.stemming} + std::size_t{options.ascii_folding};
        EXPECT_EQ(analyzer.steps().size(), expected) << "options " << testing::describe(options);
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

const std::vector<EnglishAnalyzerOptions> cache_option_sets = {
    options_of(""),
    options_of("ascii_folding=1"),
    options_of("", Words::mixed),
    options_of("", Words::other_meanings),
    options_of("lowercase=0"),
    options_of("english_possessive=0"),
    options_of("stemming=0"),
    options_of("use_default_stop_words=0"),
    options_of(every_switch_off),
    options_of("ascii_folding=1", Words::mixed),
};

// Rounds of (which analyzer, text, the reference's result), made before any thread runs: the
// fast path switches are process-wide, so the threads below run the default engine only.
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
    const detail::FastPathOverride reference(detail::all_fast_paths);
    for (std::size_t round = 0; round < 300; ++round) {
        Round r;
        for (int n = 0; n < 25; ++n) r.text += (fresh(random) == 0 ? ascii_token(random) : pool[from_pool(random)]) + " ";
        r.analyzer = round % analyzers.size();
        r.expected = testing::analyze_checked(analyzers[r.analyzer], r.text);
        rounds.push_back(std::move(r));
    }
    return rounds;
}

void check_rounds(const std::vector<EnglishAnalyzer>& analyzers, const std::vector<EnglishAnalyzerOptions>& sets,
                  const std::vector<Round>& rounds) {
    for (const Round& round : rounds) {
        const EnglishAnalyzer& analyzer = analyzers[round.analyzer];
        ASSERT_EQ(testing::analyze_checked(analyzer, round.text), round.expected)
            << "options " << testing::describe(sets[round.analyzer]) << " text " << round.text;
        ASSERT_EQ(testing::checked_to_string(testing::visited_tokens(analyzer, round.text), round.text),
                  round.expected)
            << "options " << testing::describe(sets[round.analyzer]) << " text " << round.text;
    }
}

TEST(AnalysisEngines, RepeatedTokensAgreeAcrossAnalyzersAndThreads) {
    const std::uint64_t seed = testing::test_seed();
    SCOPED_TRACE(testing::seed_note(seed));
    struct Thread {
        std::vector<EnglishAnalyzerOptions> sets;
        std::vector<EnglishAnalyzer> analyzers;
        std::vector<Round> rounds;
    };
    std::vector<Thread> plans;
    for (std::uint64_t t = 0; t <= 3; ++t) {
        // Each thread takes the option sets in another order.
        Thread plan;
        plan.sets = cache_option_sets;
        std::rotate(plan.sets.begin(), plan.sets.begin() + static_cast<std::ptrdiff_t>(t * 3), plan.sets.end());
        for (const EnglishAnalyzerOptions& options : plan.sets) plan.analyzers.emplace_back(options);
        plan.rounds = alternating_rounds(seed + t, plan.analyzers);
        plans.push_back(std::move(plan));
    }
    check_rounds(plans[0].analyzers, plans[0].sets, plans[0].rounds);
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < plans.size(); ++t) {
        threads.emplace_back([&plan = plans[t]] { check_rounds(plan.analyzers, plan.sets, plan.rounds); });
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
    const EnglishAnalyzer analyzer(options_of(""));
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
    for (const EnglishAnalyzerOptions& options :
         {options_of(""), options_of("ascii_folding=1"), options_of("", Words::mixed)}) {
        const EnglishAnalyzer analyzer(options);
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
                expect_engines_agree(analyzer, text, "options " + testing::describe(options) + ", " +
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
    const std::vector<EnglishAnalyzerOptions> switch_sets = {
        options_of(every_switch_off),
        options_of(std::string(every_switch_off) + " unicode_normalization=1"),
        options_of("use_default_stop_words=0"),
        options_of(""),
        options_of("ascii_folding=1"),
        options_of("", Words::mixed),
    };
    for (const EnglishAnalyzerOptions& switches : switch_sets) {
        for (const char* ideograph_words : {"", "stop", "exclusion"}) {
            EnglishAnalyzerOptions options = switches;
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
                                     "options " + testing::describe(options) + ", ideograph words: " + words);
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
    for (const EnglishAnalyzerOptions& options :
         {options_of(""), options_of("", Words::other_meanings), options_of("ascii_folding=1", Words::mixed),
          options_of("lowercase=0"), options_of(every_switch_off)}) {
        const EnglishAnalyzer analyzer(options);
        for (const std::string& word : words) {
            const std::string cut = std::string(255, 'q') + word;
            for (const std::string& text : {cut + " " + word + " " + cut, word + " " + cut + " " + word}) {
                expect_engines_agree(analyzer, text, "options " + testing::describe(options));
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
        const std::vector<EnglishAnalyzerOptions> sets = {options_of(""), options_of("", Words::other_meanings),
                                                          options_of("lowercase=0"),
                                                          options_of("ascii_folding=1", Words::mixed)};
        const EnglishAnalyzerOptions& options = sets[static_cast<std::size_t>(round) % sets.size()];
        auto analyzer = std::make_unique<EnglishAnalyzer>(options);
        expect_engines_agree(*analyzer, text, "options " + testing::describe(options));
    }
}

// A copied analyzer shares its steps with the original and works after the original is gone.
TEST(AnalysisEngines, CopiesOutliveTheOriginal) {
    EnglishAnalyzerOptions options;
    options.stem_exclusion_set = {"running"};
    auto original = std::make_unique<EnglishAnalyzer>(options);
    const EnglishAnalyzer copy = *original;
    original.reset();
    for (const Engine& engine : all_engines()) {
        EXPECT_EQ(run(engine, copy, "The running dogs").tokens, "running[4,11)+2@1* dog[12,16)+1@2") << engine.name;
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
TEST(AnalysisEngines, FastPathOverrideNestsAndRestores) {
    const detail::FastPathSet outside = detail::fast_paths_off();
    {
        const detail::FastPathOverride all(detail::all_fast_paths);
        EXPECT_FALSE(detail::fast_path_on(detail::FastPath::fold_table));
        {
            const detail::FastPathOverride one(detail::fast_path_bit(detail::FastPath::term_cache));
            EXPECT_TRUE(detail::fast_path_on(detail::FastPath::fold_table));
            EXPECT_FALSE(detail::fast_path_on(detail::FastPath::term_cache));
        }
        EXPECT_EQ(detail::fast_paths_off(), detail::all_fast_paths);
    }
    EXPECT_EQ(detail::fast_paths_off(), outside);
    EXPECT_FALSE(detail::fast_paths_forced());
}

// What KORVANTA_REFERENCE turns off; a name that is no fast path turns every one off.
TEST(AnalysisEngines, ReferenceVariableNamesFastPaths) {
    using detail::fast_path_bit;
    using detail::FastPath;
    struct Case {
        std::string_view text;
        detail::FastPathSet off;
        std::string_view unknown;
    };
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"0", 0, ""},
        {" 0 ", 0, ""},
        {"1", detail::all_fast_paths, ""},
        {"fold_table", fast_path_bit(FastPath::fold_table), ""},
        {" term_cache , ascii_segmenter,", fast_path_bit(FastPath::term_cache) | fast_path_bit(FastPath::ascii_segmenter), ""},
        {"fold_table,fold-table,cache", detail::all_fast_paths, "fold-table,cache"},
        {"yes", detail::all_fast_paths, "yes"},
    };
    for (const Case& c : cases) {
        const detail::ReferenceChoice choice = detail::parse_reference_choice(c.text);
        EXPECT_EQ(choice.off, c.off) << c.text;
        EXPECT_EQ(choice.unknown_names, c.unknown) << c.text;
    }
}

// The status names every fast path of the registry once, and says why one is off: turned
// off itself, or idle because the fast path it runs inside is off.
TEST(AnalysisEngines, StatusSaysWhichFastPathsAreActiveAndWhy) {
    std::vector<std::string> names;
    for (const detail::FastPathEntry& entry : detail::fast_path_table()) names.emplace_back(entry.name);
    const detail::FastPathOverride paths(detail::fast_path_bit(detail::FastPath::fused_runner) |
                                         detail::fast_path_bit(detail::FastPath::fold_table));
    const std::vector<FastPathStatus> statuses = fast_path_status();
    ASSERT_EQ(statuses.size(), names.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const FastPathStatus& status = statuses[i];
        EXPECT_EQ(status.name, names[i]);
        EXPECT_FALSE(status.description.empty()) << status.name;
        EXPECT_EQ(status.active, status.reason.empty()) << status.name;
        if (status.name == "fused_runner" || status.name == "fold_table") {
            EXPECT_EQ(status.reason, "turned off in this process by a test");
        } else if (status.name == "term_cache") {
            EXPECT_EQ(status.reason, "runs inside fused_runner, which is off");
        } else if (status.name != "ascii_segmenter") {
            EXPECT_TRUE(status.active) << status.name << ": " << status.reason;
        }
    }
    EXPECT_NE(to_string(statuses).find("term_cache: off (runs inside fused_runner, which is off)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace korvanta
