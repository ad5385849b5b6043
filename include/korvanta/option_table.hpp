#pragma once

// One description of every field of the option records that users set by name: the
// command-line flags, the Python settings, the SQLite tokenizer arguments, the fuzz targets
// and the benchmarks all list options from these tables, so a new option is declared once,
// here, beside its record field.
//
// Every option has a text form: booleans as 1/0 (true/false, on/off and yes/no are accepted
// too), word sets as comma-separated words (blank entries skipped, each word trimmed of
// spaces), counts as decimal whole numbers, choices as one of `choices`. `get` writes a field
// in that form and `set` reads it, so `set(record, get(defaults))` restores a default. This
// table is the one parser and printer of these forms: the Python package, the SQLite
// tokenizer arguments and the command line all ask it.

#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_extractor.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

enum class OptionType {
    BOOLEAN,
    WORD_SET,
    COUNT,
    CHOICE,
};

// "boolean", "word_set", "count" or "choice".
std::string_view to_string(OptionType type) noexcept;

template <class Record>
struct OptionField {
    // The record field's name, as in C++ and Python.
    std::string_view name;
    OptionType type = OptionType::BOOLEAN;
    // One line for help texts, lower case, no final period.
    std::string_view help;
    // The values a CHOICE option takes; empty for the other types.
    std::span<const std::string_view> choices;
    // The field of `record` in its text form; throws std::invalid_argument when the field has
    // none ("a word of stop_words may not hold a comma: 'a,b'").
    std::string (*get)(const Record& record) = nullptr;
    // Sets the field from its text form; throws std::invalid_argument saying why a value is
    // refused ("option stemming takes 1 or 0, not 'maybe'").
    void (*set)(Record& record, std::string_view value) = nullptr;
};

using EnglishOptionField = OptionField<EnglishAnalyzerOptions>;
using ExtractionOptionField = OptionField<TermExtractionOptions>;

// The fields of EnglishAnalyzerOptions, in the record's order.
std::span<const EnglishOptionField> english_analyzer_option_table() noexcept;
// The fields of TermExtractionOptions, in the record's order.
std::span<const ExtractionOptionField> term_extraction_option_table() noexcept;

// The entry named `name`, or nullptr.
const EnglishOptionField* find_english_analyzer_option(std::string_view name) noexcept;
const ExtractionOptionField* find_term_extraction_option(std::string_view name) noexcept;

// One option in its text form.
struct OptionText {
    std::string name;
    std::string value;

    bool operator==(const OptionText&) const = default;
};

// Every field of the record in its text form, in the table's order; throws as `get` does.
std::vector<OptionText> option_texts(const EnglishAnalyzerOptions& options);
std::vector<OptionText> option_texts(const TermExtractionOptions& options);

// The defaults with the given options set from their text forms, in order; throws as
// set_english_analyzer_option does.
EnglishAnalyzerOptions english_analyzer_options_from_texts(std::span<const OptionText> texts);
TermExtractionOptions term_extraction_options_from_texts(std::span<const OptionText> texts);

// Sets the option named `name` from its text form; throws std::invalid_argument for an
// unknown name ("unknown option: 'stemm'") or a refused value.
void set_english_analyzer_option(EnglishAnalyzerOptions& options, std::string_view name, std::string_view value);
void set_term_extraction_option(TermExtractionOptions& options, std::string_view name, std::string_view value);

}  // namespace korvanta
