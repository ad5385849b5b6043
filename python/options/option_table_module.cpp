// korvanta._options: the library's option tables for the pure-Python package, which builds
// its settings records and command-line flags from them (korvanta/options.py).

#include <korvanta/option_table.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

// One row per option: name, type, the default in its text form, help, choices.
using OptionRow = std::tuple<std::string, std::string, std::string, std::string, std::vector<std::string>>;

template <class Record>
std::vector<OptionRow> rows(std::span<const korvanta::OptionField<Record>> table) {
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

PYBIND11_MODULE(_options, module) {
    module.doc() = "The option tables of the korvanta library";
    module.def("english_analyzer_option_table",
               [] { return rows(korvanta::english_analyzer_option_table()); },
               "(name, type, default text, help, choices) for each field of EnglishAnalyzerOptions");
    module.def("term_extraction_option_table",
               [] { return rows(korvanta::term_extraction_option_table()); },
               "(name, type, default text, help, choices) for each field of TermExtractionOptions");
    module.def(
        "check_english_analyzer_option",
        [](const std::string& name, const std::string& value) {
            korvanta::EnglishAnalyzerOptions options;
            korvanta::set_english_analyzer_option(options, name, value);
        },
        "Raises ValueError saying why the library refuses this value of the option");
    module.def(
        "check_term_extraction_option",
        [](const std::string& name, const std::string& value) {
            korvanta::TermExtractionOptions options;
            korvanta::set_term_extraction_option(options, name, value);
        },
        "Raises ValueError saying why the library refuses this value of the option");
}
