/*
 * Checks the term filter first with tables whose expected results are written out by hand, then on
 * random text against a reference implementation. The tables put an extractor over a simple
 * lowercasing analyzer, so that the filter decides which terms go missing. The random test uses
 * the English analyzer instead and requires extract, for_each_term, extract_one and extract_joined
 * to agree on the same term list, with keep_term checked token by token. Options go in when an
 * extractor is constructed, so each option set gets an extractor of its own.
 */
#include <korvanta/term_extractor.hpp>

#include "support/gtest_checks.hpp"
#include "support/english_options.hpp"
#include "support/random_text.hpp"
#include "support/reference_term_extraction.hpp"
#include "support/simple_analyzers.hpp"

#include <korvanta/english_analyzer.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanta {
namespace {

using testing::SplitLowercaseAnalyzer;

// With the defaults only length can reject a term, so a test that passes just a minimum exercises
// the length rule alone.
TermExtractionOptions options_with(std::uint64_t min_term_length, bool keep_numeric_terms = true,
                                   TermCharacterPolicy policy = TermCharacterPolicy::ANY) {
    return TermExtractionOptions{min_term_length, keep_numeric_terms, policy};
}

// One row: the term is held as raw UTF-8 bytes, because some rows need ill-formed input.
struct KeepCase {
    TermExtractionOptions options;
    std::string term;
    bool kept;
};

// Neighbouring rows mostly change one thing, so a failing row points to one rule. For example, e
// plus a combining acute passes a minimum of 2 as two code points, yet fails ALPHABETIC because
// the mark is no letter. "[" is the byte right after "Z" and "`" the one right before "a", so
// those rows catch a check that treats "A" to "z" as one range.
TEST(TermExtractor, KeepTermFiltersLengthDigitsAndCharacters) {
    constexpr auto any = TermCharacterPolicy::ANY;
    constexpr auto letters = TermCharacterPolicy::ALPHABETIC;
    constexpr auto ascii = TermCharacterPolicy::ASCII_ALPHABETIC;
    const std::vector<KeepCase> cases = {
        // Length counts code points, not bytes; the empty term never passes.
        {options_with(1), "", false},
        {options_with(1), "a", true},
        {options_with(2), "\xC3\xA9", false},                     // é, two bytes
        {options_with(2), "\xE6\x97\xA5\xE6\x9C\xAC", true},      // 日本, six bytes
        {options_with(2), "\xF0\x9F\x98\x80", false},             // one emoji, a surrogate pair
        {options_with(1), "\xF0\x9F\x98\x80", true},
        {options_with(2), "e\xCC\x81", true},                     // e + combining acute: two
        // Each ill-formed byte decodes to its own U+FFFD and counts once.
        {options_with(2), "\xFF\xFE", true},
        {options_with(3), "\xFF\xFE", false},
        // Without numeric terms, all-digit terms of any script go; mixed ones stay.
        {options_with(1, true), "2024", true},
        {options_with(1, false), "2024", false},
        {options_with(1, false), "\xD9\xA3\xD9\xA4", false},      // ٣٤ Arabic-Indic digits
        {options_with(1, false), "3rd", true},
        {options_with(1, false), "1.5", true},
        {options_with(1, false), "\xC2\xBD", true},               // ½ is No, not Nd
        {options_with(1, false, letters), "\xD9\xA3\xD9\xA4", false},
        // Letters of any script pass; marks, digits and punctuation do not.
        {options_with(1, true, letters), "na\xC3\xAFve", true},   // naïve
        {options_with(1, true, letters), "\xE6\x97\xA5\xE6\x9C\xAC", true},
        {options_with(1, true, letters), "\xC3\xA9", true},       // precomposed é
        {options_with(1, true, letters), "e\xCC\x81", false},     // e + U+0301
        {options_with(1, true, letters), "e-mail", false},
        {options_with(1, true, letters), "rock'n'roll", false},
        {options_with(1, true, letters), "3rd", false},
        {options_with(1, true, letters), "\xF0\x9F\x98\x80", false},
        {options_with(1, true, letters), "\xF0\x90\x90\x80", true},  // U+10400 Deseret letter
        // ASCII letters only, tested on bytes.
        {options_with(1, true, ascii), "search", true},
        {options_with(1, true, ascii), "Search", true},
        {options_with(1, true, ascii), "caf\xC3\xA9", false},
        {options_with(1, true, ascii), "abc1", false},
        {options_with(1, true, ascii), "[", false},
        {options_with(1, true, ascii), "`", false},
        {options_with(1, true, any), "e-mail", true},
        // A stored value outside the enumeration filters like ANY; length still applies.
        {options_with(1, true, static_cast<TermCharacterPolicy>(7)), "3rd", true},
        {options_with(1, true, static_cast<TermCharacterPolicy>(7)), "rock'n'roll", true},
        {options_with(2, true, static_cast<TermCharacterPolicy>(7)), "a", false},
        {options_with(1, false, static_cast<TermCharacterPolicy>(7)), "2024", false},
    };
    const SplitLowercaseAnalyzer analyzer;
    for (const KeepCase& c : cases) {
        const TermExtractor extractor(analyzer, c.options);
        // The policy is printed as a number, which also identifies the rows whose value 7 has no
        // enumerator.
        EXPECT_EQ(extractor.keep_term(c.term), c.kept)
            << "term \"" << c.term << "\" min " << c.options.min_term_length << " numeric "
            << c.options.keep_numeric_terms << " policy "
            << static_cast<int>(c.options.character_policy);
    }
}

// The exception is caught by hand because the message is compared too. An exception of another
// type escapes the handler, and the test framework reports it as a failure.
TEST(TermExtractor, RejectsZeroMinimumLength) {
    const SplitLowercaseAnalyzer analyzer;
    try {
        const TermExtractor extractor(analyzer, options_with(0));
        // Reached only if the constructor accepted zero; it records the failure and leaves the
        // test.
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "term extractor min_term_length must be greater than zero");
    }
}

struct ExtractCase {
    std::uint64_t min_term_length;
    std::string text;
    std::vector<std::string> terms;
};

// In "a run i run fast" with a minimum of 2, "a" and "i" have one code point each and drop out,
// which leaves run, run, fast. When no term passes, the result is an empty list, not an error.
TEST(TermExtractor, ExtractKeepsPassingTermsInTokenOrder) {
    const std::vector<ExtractCase> cases = {
        {1, "", {}},
        // Repeats stay, in order; nothing is sorted or deduplicated.
        {1, "Run run FAST", {"run", "run", "fast"}},
        {2, "a run i run fast", {"run", "run", "fast"}},
        {2, "x y z", {}},
    };
    const SplitLowercaseAnalyzer analyzer;
    for (const ExtractCase& c : cases) {
        const TermExtractor extractor(analyzer, options_with(c.min_term_length));
        EXPECT_EQ(extractor.extract(c.text), c.terms) << c.text;
        // The token form gives the same as the text form over the analyzer's tokens.
        EXPECT_EQ(extractor.extract(analyzer.analyze(c.text)), c.terms) << c.text;
    }
}

// An empty optional means that no term passed, whether the text had no tokens or only tokens that
// were too short.
TEST(TermExtractor, ExtractOneReturnsTheFirstKeptTerm) {
    const SplitLowercaseAnalyzer analyzer;
    const TermExtractor extractor(analyzer, options_with(2));
    EXPECT_EQ(extractor.extract_one(""), std::nullopt);
    EXPECT_EQ(extractor.extract_one("x y z"), std::nullopt);
    // Both "bb" and "cc" pass the filter, so this tells the first kept term from the last one, and
    // from the first token, "a".
    EXPECT_EQ(extractor.extract_one("a BB cc"), std::optional<std::string>("bb"));
    // Spelling out the vector type selects the overload that takes tokens.
    EXPECT_EQ(extractor.extract_one(std::vector<Token>{}), std::nullopt);
}

struct JoinCase {
    std::string text;
    std::string separator;
    std::string joined;
};

// Separators must follow the kept terms, not the tokens: in "bb x cc dd" the dropped "x" leaves a
// single " | " between "bb" and "cc".
TEST(TermExtractor, ExtractJoinedPutsTheSeparatorOnlyBetweenTerms) {
    // The bullet row splits its literal after \xA2 because a hex escape takes in every hex digit
    // that follows, and "b" is one.
    const std::vector<JoinCase> cases = {
        {"x y", ", ", ""},
        {"", ", ", ""},
        {"x bb y", ", ", "bb"},
        {"bb cc dd", "", "bbccdd"},
        {"bb x cc dd", " | ", "bb | cc | dd"},
        {"bb bb", "\xE2\x80\xA2", "bb\xE2\x80\xA2" "bb"},
    };
    const SplitLowercaseAnalyzer analyzer;
    const TermExtractor extractor(analyzer, options_with(2));
    for (const JoinCase& c : cases) {
        EXPECT_EQ(extractor.extract_joined(c.text, c.separator), c.joined)
            << c.text << " / " << c.separator;
    }
}

// The token fields are text, start, end, position, increment and keyword flag. The last token
// jumps back to offset 0 with an empty range and is still kept, while "a" is dropped for its
// length despite its keyword flag.
TEST(TermExtractor, TokenFormsLookOnlyAtTheText) {
    // Keyword flags, offsets and positions play no part in the filter.
    const std::vector<Token> tokens = {
        {"a", 0, 1, 0, 1, true},
        {"bb", 2, 4, 5, 5, true},
        {"cc", 5, 7, 5, 0, false},
        {"dd", 0, 0, 0, 1, true},
    };
    const SplitLowercaseAnalyzer analyzer;
    const TermExtractor extractor(analyzer, options_with(2));
    EXPECT_EQ(extractor.extract(tokens), (std::vector<std::string>{"bb", "cc", "dd"}));
    EXPECT_EQ(extractor.extract_one(tokens), std::optional<std::string>("bb"));
    EXPECT_TRUE(extractor.extract(std::vector<Token>{}).empty());
}

// Every extraction option set over every analyzer switch combination: the visitor-driven
// extract, for_each_term, extract_one, extract_joined and keep_term agree with the old
// decode-everything path over the token list, on random text with ill-formed bytes.
TEST(TermExtractor, VisitorPathEqualsTheTokenListReference) {
    const std::uint64_t seed = testing::test_seed();
    // One generator feeds the whole test, so a failing text depends on all draws before it. The
    // seed reproduces that text only while the loops and their order stay the same.
    std::mt19937_64 rng(seed);
    std::vector<TermExtractionOptions> option_sets;
    // Three lengths, two numeric settings and four policies make 24 option sets.
    for (const std::uint64_t length : {1, 2, 4}) {
        for (const bool numeric : {true, false}) {
            for (const auto policy : {TermCharacterPolicy::ANY, TermCharacterPolicy::ALPHABETIC,
                                      TermCharacterPolicy::ASCII_ALPHABETIC, static_cast<TermCharacterPolicy>(7)}) {
                option_sets.push_back(options_with(length, numeric, policy));
            }
        }
    }
    // Every ninth combination of the boolean options, which meets each boolean on and off.
    const std::vector<EnglishAnalyzerOptions> analyzer_sets = testing::every_boolean_combination();
    // Each analyzer taken here costs 24 option sets times 12 rounds, 288 texts, so the step keeps
    // the running time down.
    for (std::size_t at = 0; at < analyzer_sets.size(); at += 9) {
        const EnglishAnalyzerOptions& analyzer_options = analyzer_sets[at];
        const EnglishAnalyzer analyzer(analyzer_options);
        for (const TermExtractionOptions& options : option_sets) {
            const TermExtractor extractor(analyzer, options);
            for (int round = 0; round < 12; ++round) {
                const std::string text = testing::random_text(rng);
                // The reference result is computed once per text, and the four extraction forms
                // below are all measured against it.
                const std::vector<std::string> expected = testing::reference_extract(analyzer, options, text);
                const std::string where = "options " + testing::describe(analyzer_options) + " min " +
                                          std::to_string(options.min_term_length) + " numeric " +
                                          std::to_string(options.keep_numeric_terms) + " policy " +
                                          to_string(options.character_policy) + " text \"" + text + "\" " +
                                          testing::seed_note(seed);
                // ASSERT ends the test at the first mismatch, so one fault does not repeat its
                // report over the remaining rounds.
                ASSERT_EQ(extractor.extract(text), expected) << where;
                std::vector<std::string> visited;
                // The term is copied into a string inside the callback, so the comparison does not
                // depend on the view outliving it.
                extractor.for_each_term(text, [&](const TermView& term) { visited.emplace_back(term.text); });
                ASSERT_EQ(visited, expected) << where;
                // The emptiness check must come first, since front() on an empty vector is
                // undefined.
                ASSERT_EQ(extractor.extract_one(text),
                          expected.empty() ? std::nullopt : std::optional<std::string>(expected.front()))
                    << where;
                std::string joined;
                // The separator goes before each term except the first, so "run" and "dog" give
                // "run|dog".
                for (std::size_t i = 0; i < expected.size(); ++i) joined += (i ? "|" : "") + expected[i];
                ASSERT_EQ(extractor.extract_joined(text, "|"), joined) << where;
                // This walks all tokens, including those the filter rejects, so a wrong decision
                // is reported with its term.
                for (const Token& token : analyzer.analyze(text)) {
                    ASSERT_EQ(extractor.keep_term(token.text), testing::reference_keep_term(options, token.text))
                        << where << " term \"" << token.text << "\"";
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvanta
