// The records of QueryAnalyzer.explain on the "query" submodule: ClauseExplanation and
// QueryExplanation, built like every other record (a constructor without arguments and a
// keyword constructor over the fields, read-write properties, lists returned as copies).

#include "bindings.hpp"
#include "list_property.hpp"

#include <korvanta/query/query_explanation.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvanta::python {

// Registers the clause record before the query record, whose keyword constructor and `clauses`
// list are built from it. AnalyzedQuery must already be registered, because pybind11 converts the
// default for `query` to a Python object while this runs; without the class the import would fail.
void define_explanation_records(py::module_& submodule) {
    using query::AnalyzedQuery;
    using query::ClauseExplanation;
    using query::QueryExplanation;
    using Strings = std::vector<std::string>;
    using Indices = std::vector<std::size_t>;

    const ClauseExplanation clause_defaults;
    py::class_<ClauseExplanation> clause(submodule, "ClauseExplanation");
    clause.def(py::init<>())
        .def(py::init([](Strings analyzed_terms, Indices canonical_rules, Indices alternative_rules) {
                 // The values fill the struct by position, so their order must be the library's
                 // field order. The two index lists have the same type here, and swapping them
                 // would still compile.
                 return ClauseExplanation{std::move(analyzed_terms), std::move(canonical_rules),
                                          std::move(alternative_rules)};
             }),
             py::arg("analyzed_terms") = clause_defaults.analyzed_terms,
             py::arg("canonical_rules") = clause_defaults.canonical_rules,
             py::arg("alternative_rules") = clause_defaults.alternative_rules);
    def_list_property(clause, "analyzed_terms", &ClauseExplanation::analyzed_terms);
    def_list_property(clause, "canonical_rules", &ClauseExplanation::canonical_rules);
    def_list_property(clause, "alternative_rules", &ClauseExplanation::alternative_rules);

    const QueryExplanation query_defaults;
    py::class_<QueryExplanation> explanation(submodule, "QueryExplanation");
    explanation.def(py::init<>())
        .def(py::init([](AnalyzedQuery analyzed, std::vector<ClauseExplanation> clauses) {
                 return QueryExplanation{std::move(analyzed), std::move(clauses)};
             }),
             py::arg("query") = query_defaults.query, py::arg("clauses") = query_defaults.clauses)
        .def_readwrite("query", &QueryExplanation::query);
    // The elements are copied along with the list: `explanation.clauses[0].analyzed_terms = ["a"]`
    // changes a temporary clause only. To change a clause, take the list, edit it and assign it
    // back. `query` differs: its getter gives a view, so `explanation.query.text = "a"` does reach
    // this record.
    def_list_property(explanation, "clauses", &QueryExplanation::clauses);

    define_match_plan_bindings(submodule);
}

}  // namespace korvanta::python
