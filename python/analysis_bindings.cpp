// Python classes for analysis and term extraction. Methods forward to the library
// operation of the same name; results are converted into new Python objects.

#include "bindings.hpp"
#include "term_list.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_visitor.hpp>
#include <korvanta/term_extractor.hpp>
#include <korvanta/token.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <string_view>

namespace py = pybind11;

namespace korvanta::python {

void define_analysis_bindings(py::module_& module) {
    // No constructor: tokens only come out of an analyzer.
    py::class_<Token>(module, "Token")
        .def_readonly("text", &Token::text)
        .def_readonly("start_offset", &Token::start_offset)
        .def_readonly("end_offset", &Token::end_offset)
        .def_readonly("position", &Token::position)
        .def_readonly("position_increment", &Token::position_increment)
        .def_readonly("keyword", &Token::keyword);

    py::enum_<TermCharacterPolicy>(module, "TermCharacterPolicy")
        .value("ANY", TermCharacterPolicy::ANY)
        .value("ALPHABETIC", TermCharacterPolicy::ALPHABETIC)
        .value("ASCII_ALPHABETIC", TermCharacterPolicy::ASCII_ALPHABETIC)
        .export_values();

    // Registered only as the declared parameter type of the services and as the base of
    // EnglishAnalyzer; it cannot be instantiated from Python.
    py::class_<Analyzer>(module, "Analyzer");

    py::class_<EnglishAnalyzerOptions>(module, "EnglishAnalyzerOptions")
        .def(py::init<>())
        .def_readwrite("unicode_normalization", &EnglishAnalyzerOptions::unicode_normalization)
        .def_readwrite("lowercase", &EnglishAnalyzerOptions::lowercase)
        .def_readwrite("english_possessive", &EnglishAnalyzerOptions::english_possessive)
        .def_readwrite("stop_filter", &EnglishAnalyzerOptions::stop_filter)
        .def_readwrite("stemming", &EnglishAnalyzerOptions::stemming)
        .def_readwrite("ascii_folding", &EnglishAnalyzerOptions::ascii_folding)
        .def_readwrite("use_default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words)
        .def_readwrite("stop_words", &EnglishAnalyzerOptions::stop_words)
        .def_readwrite("stem_exclusion_set", &EnglishAnalyzerOptions::stem_exclusion_set);

    // Parameters without py::arg are positional only, as the API promises.
    py::class_<EnglishAnalyzer, Analyzer>(module, "EnglishAnalyzer")
        .def(py::init<>())
        .def(py::init<EnglishAnalyzerOptions>())
        .def("analyze",
             [](const EnglishAnalyzer& analyzer, std::string_view text) { return analyzer.analyze(text); })
        // The list is built from the analyzer's term visitor, one str per term as it comes,
        // with no list of C++ strings in between; the terms are those of analyze_terms.
        .def("analyze_terms",
             [](const EnglishAnalyzer& analyzer, std::string_view text) {
                 TermListBuilder terms;
                 analyzer.for_each_term(text, [&](const TermView& term) { terms.append(term.text); });
                 return terms.take();
             })
        .def("analyze_term",
             [](const EnglishAnalyzer& analyzer, std::string_view text) {
                 return analyzer.analyze_term(text);
             })
        .def(
            "analyze_to_string",
            [](const EnglishAnalyzer& analyzer, std::string_view text, std::string_view separator) {
                return analyzer.analyze_to_string(text, separator);
            },
            py::arg("text"), py::arg("separator") = " ")
        .def("normalize",
             [](const EnglishAnalyzer& analyzer, std::string_view text) { return analyzer.normalize(text); })
        // Returns a new Python set each call: callers may change it freely.
        .def_static("default_stop_words", []() { return EnglishAnalyzer::default_stop_words(); });

    py::class_<TermExtractionOptions>(module, "TermExtractionOptions")
        .def(py::init<>())
        .def_readwrite("min_term_length", &TermExtractionOptions::min_term_length)
        .def_readwrite("keep_numeric_terms", &TermExtractionOptions::keep_numeric_terms)
        .def_readwrite("character_policy", &TermExtractionOptions::character_policy);

    // The extractor borrows the library analyzer, so the Python analyzer object must live
    // at least as long as the extractor (keep_alive<1, 2>). The default options object is
    // made once, here.
    py::class_<TermExtractor>(module, "TermExtractor")
        .def(py::init<const Analyzer&, TermExtractionOptions>(), py::arg("analyzer"),
             py::arg("options") = TermExtractionOptions(), py::keep_alive<1, 2>())
        // As analyze_terms: one str per kept term as the extractor visits it, no list of C++
        // strings in between; the terms are those of TermExtractor::extract.
        .def("extract",
             [](const TermExtractor& extractor, std::string_view text) {
                 TermListBuilder terms;
                 extractor.for_each_term(text, [&](const TermView& term) { terms.append(term.text); });
                 return py::typing::List<py::str>(terms.take());
             })
        .def("extract_one",
             [](const TermExtractor& extractor, std::string_view text) {
                 return extractor.extract_one(text);
             })
        .def(
            "extract_joined",
            [](const TermExtractor& extractor, std::string_view text, std::string_view separator) {
                return extractor.extract_joined(text, separator);
            },
            py::arg("text"), py::arg("separator") = " ");
}

}  // namespace korvanta::python
