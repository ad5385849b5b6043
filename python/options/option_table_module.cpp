// korvanta._native's option tables: the library's option tables for the pure-Python package, which builds
// its settings records and command-line flags from them (korvanta/options.py), and the status
// of the library's fast paths (korvanta.fast_paths()).

#include "native/native_module.hpp"

#include <korvanta/fast_paths.hpp>
#include <korvanta/option_table.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// One row per option: name, type, the default in its text form, help, choices.
using OptionRow = std::tuple<std::string, std::string, std::string, std::string, std::vector<std::string>>;

// The value of one option read from its text form by the table, as the record's Python
// attribute gives it, except a choice, which is its name (the text form itself).
template <class Record>
py::object parse_option(std::span<const korvanta::OptionField<Record>> table, const std::string& name,
                        const std::string& text) {
    // Starts from a default record and sets just the one option, so the value read back below does
    // not depend on any other setting the caller has.
    Record record;
    for (const auto& field : table) {
        if (field.name != name) continue;
        // No result is checked here, so a text the field refuses can only be reported by an
        // exception, which leaves the function before anything is read back.
        field.set(record, text);
        // Must come before the attribute lookup, which would give the record's own value for the
        // choice instead of its name.
        if (field.type == korvanta::OptionType::CHOICE) return py::str(field.get(record));
        // The cast copies the record into a Python object, so the record's class must be
        // registered already; the module's start-up imports _korvanta for that. The lookup also
        // needs the table's name to equal the Python attribute's name, or it ends in
        // AttributeError.
        return py::cast(record).attr(name.c_str());
    }
    // Reached when no row has exactly this name, upper and lower case counting as different; an
    // empty table ends here too. Python sees a ValueError.
    throw std::invalid_argument("unknown option: '" + name + "'");
}

std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<korvanta::OptionText>& texts) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& text : texts) pairs.emplace_back(text.name, text.value);
    return pairs;
}

// Turns a table into rows that own their strings, in table order. Record is deduced from the
// span's element type, so one template serves both option tables. An option without choices gets
// an empty list as its last item.
template <class Record>
std::vector<OptionRow> rows(std::span<const korvanta::OptionField<Record>> table) {
    // The default texts are read from a default-constructed record through the same `get` that
    // reads any other record, so they follow the library's defaults without a second list to
    // maintain.
    const Record defaults;
    std::vector<OptionRow> result;
    for (const auto& field : table) {
        result.emplace_back(std::string(field.name), std::string(korvanta::to_string(field.type)),
                            field.get(defaults), std::string(field.help),
                            std::vector<std::string>(field.choices.begin(), field.choices.end()));
    }
    return result;
}

}  // namespace

// Defines thin wrappers over the templates above, one of each kind per options record. The tables
// are turned into rows on each call, not when the module loads, so every caller gets lists of its
// own.
void korvanta::python::define_option_table_bindings(py::module_& module) {
    module.def("english_analyzer_option_table",
               [] { return rows(korvanta::english_analyzer_option_table()); },
               "(name, type, default text, help, choices) for each field of EnglishAnalyzerOptions");
    module.def("term_extraction_option_table",
               [] { return rows(korvanta::term_extraction_option_table()); },
               "(name, type, default text, help, choices) for each field of TermExtractionOptions");
    module.def(
        "parse_english_analyzer_option",
        [](const std::string& name, const std::string& text) {
            return parse_option(korvanta::english_analyzer_option_table(), name, text);
        },
        "The option's value read from its text form; ValueError says why the library refuses it");
    module.def(
        "parse_term_extraction_option",
        [](const std::string& name, const std::string& text) {
            return parse_option(korvanta::term_extraction_option_table(), name, text);
        },
        "The option's value read from its text form; ValueError says why the library refuses it");
    // The options are taken by reference, so pybind11 refuses None with a TypeError before the
    // library is called.
    module.def(
        "english_analyzer_option_texts",
        [](const korvanta::EnglishAnalyzerOptions& options) { return pairs_of(korvanta::option_texts(options)); },
        "(name, text form) of every field, in the table's order; ValueError for a field with no text form");
    module.def(
        "term_extraction_option_texts",
        [](const korvanta::TermExtractionOptions& options) { return pairs_of(korvanta::option_texts(options)); },
        "(name, text form) of every field, in the table's order; ValueError for a field with no text form");
    module.def(
        "fast_paths",
        [] {
            // This local hides the function template `rows` inside the lambda.
            std::vector<std::tuple<std::string, std::string, bool, std::string>> rows;
            for (const auto& status : korvanta::fast_path_status()) {
                rows.emplace_back(status.name, status.description, status.active, status.reason);
            }
            return rows;
        },
        "(name, description, active, reason it is not active) for each fast path of the library");
    module.def("unknown_fast_path_names", &korvanta::unknown_fast_path_names,
               "The names in KORVANTA_REFERENCE that are no fast path");
}
