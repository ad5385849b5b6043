// The option tables: one entry per record field, each with its text form.

#include <korvanta/option_table.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace korvanta {

namespace {

// Quotes a value for error messages, so that an empty one still shows, as ''.
std::string quoted(std::string_view value) {
    std::string text = "'";
    text.append(value);
    text += '\'';
    return text;
}

// Being noreturn lets parse_boolean end in this call without a return value. A bad count reads:
// option min_term_length takes a whole number, not 'x'.
[[noreturn]] void refuse(std::string_view name, std::string_view wanted, std::string_view value) {
    throw std::invalid_argument("option " + std::string(name) + " takes " + std::string(wanted) + ", not " +
                                quoted(value));
}

// Both texts must stay among the spellings parse_boolean accepts, or a written option could not be
// read back.
std::string boolean_text(bool value) { return value ? "1" : "0"; }

// The match is exact: no trimming and no case folding, so "True" or " 1" is refused.
bool parse_boolean(std::string_view name, std::string_view value) {
    static constexpr std::array<std::string_view, 4> yes{"1", "true", "on", "yes"};
    static constexpr std::array<std::string_view, 4> no{"0", "false", "off", "no"};
    if (std::ranges::find(yes, value) != yes.end()) return true;
    if (std::ranges::find(no, value) != no.end()) return false;
    refuse(name, "1 or 0", value);
}

// Strips spaces only; tabs and line breaks stay. For "  a b " first is 2 and the last non-space is
// 4, so 4 - 2 + 1 = 3 characters remain: "a b".
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Text that is empty or all spaces must leave here, because substr throws when its start is
    // npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Words in a sorted order, so that the text form of a set does not depend on hashing. A word
// that holds a comma would be read back as two words, so such a set has no text form.
std::string word_set_text(std::string_view name, const StringSet& words) {
    for (const auto& word : words) {
        if (word.find(',') != std::string::npos) {
            throw std::invalid_argument("a word of " + std::string(name) + " may not hold a comma: " + quoted(word));
        }
    }
    // The views point into the strings of words, so nothing is copied until the text is built.
    // Sorting compares bytes, which puts "B" before "a".
    std::vector<std::string_view> sorted(words.begin(), words.end());
    std::ranges::sort(sorted);
    std::string text;
    for (const auto word : sorted) {
        if (!text.empty()) text += ',';
        text.append(word);
    }
    return text;
}

// Splits at commas and trims each piece; blank pieces are dropped, so "the, a,," gives "the" and
// "a", and an empty value gives an empty set. No text is refused, which is why this parser takes
// no option name.
StringSet parse_word_set(std::string_view value) {
    StringSet words;
    while (true) {
        const auto comma = value.find(',');
        // Without a comma, substr(0, npos) takes the whole rest, so the last word goes through the
        // same lines as the others.
        const auto word = trimmed(value.substr(0, comma));
        if (!word.empty()) words.emplace(word);
        // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would never end.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return words;
}

// Reads plain decimal digits. from_chars skips no spaces and takes no sign for an unsigned type,
// so " 5", "+5" and "-1" are refused.
std::uint64_t parse_count(std::string_view name, std::string_view value) {
    std::uint64_t count = 0;
    const auto* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, count);
    // An error covers both no digits and a number too large for 64 bits; the stop test catches
    // trailing text, as in "12x", where parsing succeeds but ends at the x.
    if (value.empty() || error != std::errc{} || stop != end) refuse(name, "a whole number", value);
    return count;
}

// Entries from member pointers: a macro keeps each entry one line and the name equal to the
// field it sets.
#define KORVANTA_BOOLEAN_OPTION(Record, field, help_text)                                                  \
    OptionField<Record> {                                                                                   \
        #field, OptionType::BOOLEAN, help_text, {},                                                         \
            [](const Record& record) { return boolean_text(record.field); },                               \
            [](Record& record, std::string_view value) { record.field = parse_boolean(#field, value); }     \
    }
// The getter throws when a word holds a comma. The setter replaces the whole set and does not add
// to the words already there.
#define KORVANTA_WORD_SET_OPTION(Record, field, help_text)                                                 \
    OptionField<Record> {                                                                                   \
        #field, OptionType::WORD_SET, help_text, {},                                                        \
            [](const Record& record) { return word_set_text(#field, record.field); },                       \
            [](Record& record, std::string_view value) { record.field = parse_word_set(value); }            \
    }

// The order matters: parse_character_policy casts a name's index to the enumeration. The spellings
// must match those of to_string(TermCharacterPolicy), which the getter writes. The same array is
// the list of choices in the option's table entry.
constexpr std::array<std::string_view, 3> character_policy_names{"ANY", "ALPHABETIC", "ASCII_ALPHABETIC"};

TermCharacterPolicy parse_character_policy(std::string_view value) {
    const auto found = std::ranges::find(character_policy_names, value);
    if (found == character_policy_names.end()) {
        refuse("character_policy", "ANY, ALPHABETIC or ASCII_ALPHABETIC", value);
    }
    // "ALPHABETIC" is found at index 1 and becomes the policy whose value is 1.
    return static_cast<TermCharacterPolicy>(found - character_policy_names.begin());
}

// The order here is the order in which option_texts lists the fields. A new entry needs the array
// size raised with it: too small a size does not compile, and too large a one leaves
// value-initialized entries at the end.
const std::array<EnglishOptionField, 9> english_fields{
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, unicode_normalization, "NFKC-normalize each token"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, lowercase, "lowercase each token"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, english_possessive, "remove a possessive 's"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, stop_filter,
                            "remove stop words (their positions stay as gaps)"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, stemming, "Porter-stem tokens that are not keywords"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, ascii_folding, "fold accented letters and the like to ASCII"),
    KORVANTA_BOOLEAN_OPTION(EnglishAnalyzerOptions, use_default_stop_words,
                            "use the built-in English stop words instead of stop_words"),
    KORVANTA_WORD_SET_OPTION(EnglishAnalyzerOptions, stop_words,
                             "your own stop words; used when use_default_stop_words is off"),
    KORVANTA_WORD_SET_OPTION(EnglishAnalyzerOptions, stem_exclusion_set,
                             "words that are kept as keywords and not stemmed"),
};

const std::array<ExtractionOptionField, 3> extraction_fields{
    ExtractionOptionField{
        "min_term_length", OptionType::COUNT, "shortest term kept, in code points", {},
        [](const TermExtractionOptions& record) { return std::to_string(record.min_term_length); },
        [](TermExtractionOptions& record, std::string_view value) {
            // Zero is accepted here; the TermExtractor constructor is what refuses it.
            record.min_term_length = parse_count("min_term_length", value);
        }},
    KORVANTA_BOOLEAN_OPTION(TermExtractionOptions, keep_numeric_terms, "keep terms made of digits"),
    ExtractionOptionField{
        "character_policy", OptionType::CHOICE, "which characters a kept term may hold",
        character_policy_names,
        [](const TermExtractionOptions& record) { return to_string(record.character_policy); },
        [](TermExtractionOptions& record, std::string_view value) {
            record.character_policy = parse_character_policy(value);
        }},
};

#undef KORVANTA_BOOLEAN_OPTION
#undef KORVANTA_WORD_SET_OPTION

// Linear search by exact name. The result points into the table's own storage, not to a copy, and
// is null for an unknown name.
template <class Field>
const Field* find_in(std::span<const Field> table, std::string_view name) noexcept {
    const auto found = std::ranges::find(table, name, &Field::name);
    return found == table.end() ? nullptr : &*found;
}

// Setters parse before they assign, so an unknown name or a refused value throws
// std::invalid_argument and leaves the record as it was.
template <class Record>
void set_in(std::span<const OptionField<Record>> table, Record& record, std::string_view name,
            std::string_view value) {
    const auto* field = find_in(table, name);
    if (field == nullptr) throw std::invalid_argument("unknown option: " + quoted(name));
    field->set(record, value);
}

}  // namespace

std::string_view to_string(OptionType type) noexcept {
    switch (type) {
    case OptionType::BOOLEAN: return "boolean";
    case OptionType::WORD_SET: return "word_set";
    case OptionType::COUNT: return "count";
    case OptionType::CHOICE: return "choice";
    }
    // Reached only by a value cast into the enumeration from outside its enumerators.
    return "unknown";
}

// The spans view arrays of static storage. The helper templates deduce their types from a span,
// which a bare array would not allow, so callers below pass these functions' results.
std::span<const EnglishOptionField> english_analyzer_option_table() noexcept { return english_fields; }
std::span<const ExtractionOptionField> term_extraction_option_table() noexcept { return extraction_fields; }

// An unknown name gives null here, while set_english_analyzer_option throws for it.
const EnglishOptionField* find_english_analyzer_option(std::string_view name) noexcept {
    return find_in(english_analyzer_option_table(), name);
}
const ExtractionOptionField* find_term_extraction_option(std::string_view name) noexcept {
    return find_in(term_extraction_option_table(), name);
}

namespace {

// Writes each field in table order, including those still at their defaults. An exception from a
// getter passes through, and no partial list is returned.
template <class Record>
std::vector<OptionText> texts_of(std::span<const OptionField<Record>> table, const Record& record) {
    std::vector<OptionText> texts;
    for (const auto& field : table) texts.push_back({std::string(field.name), field.get(record)});
    return texts;
}

template <class Record>
Record record_of(std::span<const OptionField<Record>> table, std::span<const OptionText> texts) {
    // Fields that no text names keep the values of a default-constructed record.
    Record record;
    // Texts apply in order, so the last one wins when a name repeats; the first bad one throws and
    // no record is returned.
    for (const OptionText& text : texts) set_in(table, record, text.name, text.value);
    return record;
}

}  // namespace

// Throws std::invalid_argument when stop_words or stem_exclusion_set has a word with a comma.
std::vector<OptionText> option_texts(const EnglishAnalyzerOptions& options) {
    return texts_of(english_analyzer_option_table(), options);
}
std::vector<OptionText> option_texts(const TermExtractionOptions& options) {
    return texts_of(term_extraction_option_table(), options);
}

EnglishAnalyzerOptions english_analyzer_options_from_texts(std::span<const OptionText> texts) {
    return record_of(english_analyzer_option_table(), texts);
}
TermExtractionOptions term_extraction_options_from_texts(std::span<const OptionText> texts) {
    return record_of(term_extraction_option_table(), texts);
}

// Only the named field changes: setting stop_words does not turn use_default_stop_words off.
void set_english_analyzer_option(EnglishAnalyzerOptions& options, std::string_view name, std::string_view value) {
    set_in(english_analyzer_option_table(), options, name, value);
}
void set_term_extraction_option(TermExtractionOptions& options, std::string_view name, std::string_view value) {
    set_in(term_extraction_option_table(), options, name, value);
}

}  // namespace korvanta
