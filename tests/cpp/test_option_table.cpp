// The option tables: each entry reads and writes its own field, the tables cover every field
// of their records, and refused values say why.

#include <korvanta/option_table.hpp>

#include "support/english_options.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace korvanta {
namespace {

// A record whose every field differs from the default: copying each entry's text form onto a
// default record must rebuild it, which fails for a field that no entry covers.
EnglishAnalyzerOptions english_all_changed() {
    EnglishAnalyzerOptions options;
    options.unicode_normalization = false;
    options.lowercase = false;
    options.english_possessive = false;
    options.stop_filter = false;
    options.stemming = false;
    options.ascii_folding = true;
    options.use_default_stop_words = false;
    // Two words make the text form carry its separator, and the ü makes it carry a character of
    // more than one byte.
    options.stop_words = {"the", "über"};
    options.stem_exclusion_set = {"running"};
    return options;
}

TermExtractionOptions extraction_all_changed() {
    TermExtractionOptions options;
    options.min_term_length = 3;
    options.keep_numeric_terms = false;
    options.character_policy = TermCharacterPolicy::ASCII_ALPHABETIC;
    return options;
}

// Works for either record type, since it needs just the table's get and set, a default constructor
// and equality.
template <class Record>
void expect_table_rebuilds(std::span<const OptionField<Record>> table, const Record& changed) {
    Record rebuilt;
    // This notices a changed record that equals the default as a whole, not a single field left
    // alone. A field added to a record must therefore also be changed in the function that builds
    // it: at its default value it would compare equal below even with no table entry.
    ASSERT_NE(rebuilt, changed);
    // The value travels as text, so get and set of an entry must agree. An entry that wrote a
    // neighbour's field would leave its own at the default and fail the comparison.
    for (const auto& field : table) field.set(rebuilt, field.get(changed));
    EXPECT_EQ(rebuilt, changed);
    // And back: each default's text form restores the default.
    for (const auto& field : table) field.set(rebuilt, field.get(Record{}));
    // The second loop starts from the changed record, so a set that added words to the old ones
    // instead of replacing them would leave "running" behind and fail here.
    EXPECT_EQ(rebuilt, Record{});
}

TEST(OptionTable, EntriesCoverEveryFieldAndRoundTrip) {
    expect_table_rebuilds(english_analyzer_option_table(), english_all_changed());
    expect_table_rebuilds(term_extraction_option_table(), extraction_all_changed());
}

// The whole record in text forms and back; a word that holds a comma has no text form.
TEST(OptionTable, RecordsPrintAndReadBack) {
    const std::vector<OptionText> texts = option_texts(english_all_changed());
    ASSERT_EQ(texts.size(), english_analyzer_option_table().size());
    // Texts come in table order, which is what makes fixed positions usable: counting from 0,
    // stemming is 4 and stop_words is 7. A field inserted earlier in the table shifts both.
    EXPECT_EQ(texts[4], (OptionText{"stemming", "0"}));
    // The literal is split before "ber" because a hex escape takes every hex digit that follows
    // it, and b and e are hex digits.
    EXPECT_EQ(texts[7], (OptionText{"stop_words", "the,\xC3\xBC" "ber"}));
    EXPECT_EQ(english_analyzer_options_from_texts(texts), english_all_changed());
    EXPECT_EQ(term_extraction_options_from_texts(option_texts(extraction_all_changed())), extraction_all_changed());
    EnglishAnalyzerOptions comma;
    // The comma separates words in the text form, so "a,b" would read back as the two words a and
    // b. Printing has to throw instead of losing the difference.
    comma.stem_exclusion_set = {"a,b"};
    try {
        option_texts(comma);
        ADD_FAILURE() << "a word with a comma was printed";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "a word of stem_exclusion_set may not hold a comma: 'a,b'");
    }
}

// The option sets of the tests come from the table: every combination of its booleans once,
// each boolean both on and off, named by what differs from the defaults.
TEST(OptionTable, TestOptionSetsFollowTheTable) {
    const std::vector<EnglishAnalyzerOptions> sets = testing::every_boolean_combination();
    std::set<std::string> names;
    for (const EnglishAnalyzerOptions& options : sets) names.insert(testing::describe(options));
    // One bit for each boolean: the record's seven booleans give 2^7 = 128 sets.
    EXPECT_EQ(sets.size(), std::size_t{1} << testing::english_boolean_count());
    // Equal names would collapse in the std::set, so equal sizes prove that no two option sets
    // share a description, and a failure message identifies its set.
    EXPECT_EQ(names.size(), sets.size());
    EXPECT_TRUE(names.contains("defaults"));
    for (const auto& field : english_analyzer_option_table()) {
        if (field.type != OptionType::BOOLEAN) continue;
        std::set<std::string> values;
        for (const EnglishAnalyzerOptions& options : sets) values.insert(field.get(options));
        // Comparing the whole set of values also pins the printed spelling: a boolean is written
        // as 0 or 1, whichever spelling it was read from.
        EXPECT_EQ(values, (std::set<std::string>{"0", "1"})) << field.name;
    }
    EXPECT_EQ(testing::describe(testing::english_options("lowercase=0 ascii_folding=1 stop_words=b,a")),
              "lowercase=0 ascii_folding=1 stop_words=a,b");
}

TEST(OptionTable, NamesAreTheRecordsFieldsInOrder) {
    std::string names;
    for (const auto& field : english_analyzer_option_table()) names += std::string(field.name) + " ";
    // The loop adds a space after each name, the last one too, hence the space that ends the
    // expected text.
    EXPECT_EQ(names, "unicode_normalization lowercase english_possessive stop_filter stemming ascii_folding "
                     "use_default_stop_words stop_words stem_exclusion_set ");
    names.clear();
    for (const auto& field : term_extraction_option_table()) names += std::string(field.name) + " ";
    EXPECT_EQ(names, "min_term_length keep_numeric_terms character_policy ");
}

TEST(OptionTable, TextForms) {
    EnglishAnalyzerOptions options;
    // Every spelling of a boolean.
    for (const auto* text : {"0", "false", "off", "no"}) {
        // Each round starts from the opposite value, here and in the loop for true, so a setter
        // that did nothing would fail.
        options.stemming = true;
        set_english_analyzer_option(options, "stemming", text);
        EXPECT_FALSE(options.stemming) << text;
    }
    for (const auto* text : {"1", "true", "on", "yes"}) {
        options.stemming = false;
        set_english_analyzer_option(options, "stemming", text);
        EXPECT_TRUE(options.stemming) << text;
    }
    // Word sets: entries trimmed, blanks skipped; the text form is sorted.
    set_english_analyzer_option(options, "stop_words", " b, a ,,c,");
    // Splitting at the commas gives " b", " a ", "", "c" and "", of which b, a and c remain.
    EXPECT_EQ(options.stop_words, (StringSet{"a", "b", "c"}));
    EXPECT_EQ(find_english_analyzer_option("stop_words")->get(options), "a,b,c");
    // The record still holds a, b and c, so this shows that an empty text clears the set.
    set_english_analyzer_option(options, "stop_words", "");
    EXPECT_TRUE(options.stop_words.empty());

    TermExtractionOptions extraction;
    // 2^64 - 1, the largest 64-bit unsigned value; the next number up is among the refused values
    // in RefusedValuesSayWhy.
    set_term_extraction_option(extraction, "min_term_length", "18446744073709551615");
    EXPECT_EQ(extraction.min_term_length, 18446744073709551615ULL);
    set_term_extraction_option(extraction, "character_policy", "ALPHABETIC");
    EXPECT_EQ(extraction.character_policy, TermCharacterPolicy::ALPHABETIC);
    EXPECT_EQ(find_term_extraction_option("character_policy")->choices.size(), 3U);
}

TEST(OptionTable, RefusedValuesSayWhy) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    const Case english_cases[] = {
        {"stemming", "maybe", "option stemming takes 1 or 0, not 'maybe'"},
        {"stemming", "", "option stemming takes 1 or 0, not ''"},
        {"stemm", "1", "unknown option: 'stemm'"},
    };
    for (const auto& row : english_cases) {
        // A fresh record for each row lets the comparison after the catch show that the refused
        // call changed nothing.
        EnglishAnalyzerOptions options;
        try {
            set_english_analyzer_option(options, row.name, row.value);
            ADD_FAILURE() << row.name << "=" << row.value << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
        EXPECT_EQ(options, EnglishAnalyzerOptions{}) << "a refused value must leave the record alone";
    }
    // The numeric rows cover a sign, a trailing letter, an empty text and 2^64, which is one too
    // many for 64 bits. The last row shows that choices are matched by case: ANY is a choice, any
    // is not.
    const Case extraction_cases[] = {
        {"min_term_length", "-3", "option min_term_length takes a whole number, not '-3'"},
        {"min_term_length", "3x", "option min_term_length takes a whole number, not '3x'"},
        {"min_term_length", "", "option min_term_length takes a whole number, not ''"},
        {"min_term_length", "18446744073709551616",
         "option min_term_length takes a whole number, not '18446744073709551616'"},
        {"character_policy", "any", "option character_policy takes ANY, ALPHABETIC or ASCII_ALPHABETIC, not 'any'"},
    };
    for (const auto& row : extraction_cases) {
        TermExtractionOptions options;
        try {
            set_term_extraction_option(options, row.name, row.value);
            ADD_FAILURE() << row.name << "=" << row.value << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

}  // namespace
}  // namespace korvanta
