// The library's match plan (match_plan.hpp) on the "query" submodule: the engine text of a
// query with the clause, alternative and rule behind each of its phrases, so that Python
// explains a search from the very record the SQLite extension's korvanta_match renders.

#include "bindings.hpp"
#include "list_property.hpp"

#include <korvanta/query/match_plan.hpp>

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;

namespace korvanta::python {

using query::MatchBranch;
using query::MatchClause;
using query::MatchPlan;

// Binds the plan's records from the inside out, branch, clause, plan, then the functions that
// build a plan. With this order pybind11 already knows each nested class when it writes the
// signature texts; a class registered later would show there under its C++ name.
void define_match_plan_bindings(py::module_& submodule) {
    py::class_<MatchBranch> branch(submodule, "MatchBranch");
    // These three records have no keyword constructor: Python code makes an empty one and assigns
    // its fields. Defining equality without a hash makes pybind11 set `__hash__` to None, so they
    // cannot be set members or dict keys.
    branch.def(py::init<>())
        .def_readwrite("alternative", &MatchBranch::alternative)
        .def_readwrite("kind", &MatchBranch::kind)
        .def_readwrite("rule", &MatchBranch::rule)
        .def_readwrite("rule_file", &MatchBranch::rule_file)
        .def_readwrite("rule_line", &MatchBranch::rule_line)
        .def_readwrite("phrase", &MatchBranch::phrase)
        .def(py::self == py::self);
    def_list_property(branch, "terms", &MatchBranch::terms);

    py::class_<MatchClause> clause(submodule, "MatchClause");
    clause.def(py::init<>())
        .def_readwrite("occur", &MatchClause::occur)
        .def_readwrite("text", &MatchClause::text)
        .def_readwrite("quoted", &MatchClause::quoted)
        .def_readwrite("expression", &MatchClause::expression)
        .def(py::self == py::self);
    def_list_property(clause, "canonical_rules", &MatchClause::canonical_rules);
    def_list_property(clause, "branches", &MatchClause::branches);

    py::class_<MatchPlan> plan(submodule, "MatchPlan");
    // The plan's text goes through text_with_escapes because a plain std::string result is decoded
    // strictly: a lone byte 0xE9 would raise UnicodeDecodeError, whereas here it is shown as
    // `\xe9`.
    plan.def(py::init<>())
        .def_readwrite("query", &MatchPlan::query)
        .def_readwrite("expression", &MatchPlan::expression)
        .def(py::self == py::self)
        .def("__str__", [](const MatchPlan& value) { return text_with_escapes(query::to_string(value)); });
    def_list_property(plan, "clauses", &MatchPlan::clauses);

    submodule.def("plan_match", py::overload_cast<const query::AnalyzedQuery&>(&query::plan_match),
                  py::arg("query"));
    // Second overload, tried when the argument is not an AnalyzedQuery. `sources` may be left out
    // and is then an empty list.
    submodule.def("plan_match",
                  py::overload_cast<const query::QueryExplanation&, const std::vector<query::LocatedRewrite>&>(
                      &query::plan_match),
                  py::arg("explanation"), py::arg("sources") = std::vector<query::LocatedRewrite>());
}

}  // namespace korvanta::python
