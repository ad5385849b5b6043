// The "query" submodule: query parsing, query analysis with rewrites, rewrite rule
// loading and rule-set validation.
//
// Every record gets a constructor without arguments and a keyword constructor over its
// fields in field order; the keyword defaults are read from a default-constructed library
// record so that the two can never disagree.

#include "bindings.hpp"
#include "list_property.hpp"

#include <korvanta/analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/query_explanation.hpp>
#include <korvanta/query/query_parser.hpp>
#include <korvanta/query/rewrite_loader.hpp>
#include <korvanta/query/rewrite_validator.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvanta::python {
namespace {

using query::AnalyzedAlternative;
using query::AnalyzedClause;
using query::AnalyzedQuery;
using query::ClauseOccur;
using query::ParsedClause;
using query::ParsedQuery;
using query::QueryAnalysisOptions;
using query::QueryAnalyzer;
using query::QueryParser;
using query::RewriteDefinition;
using query::RewriteKind;
using query::RewriteLoader;
using query::RewriteValidationCode;
using query::RewriteValidationIssue;
using query::RewriteValidationResult;
using query::RewriteValidationSeverity;
using query::RewriteValidator;
using query::ValidatedRewrite;

using Strings = std::vector<std::string>;

// The library validator keeps only a C++ reference to its analyzer; the Python class also
// keeps the caller's analyzer object so that the `analyzer` property can hand back that
// very object (and, holding a reference, keeps it alive).
struct BoundRewriteValidator {
    // Copying or destroying this member changes a Python reference count, so a
    // BoundRewriteValidator must be copied and destroyed with the GIL held.
    py::object analyzer;
    RewriteValidator validator;
};

// Factory behind the Python constructor of RewriteValidator. Two things are made from the one
// argument: the Python object to hand back, and the library validator that refers to the C++
// analyzer inside it. The analyzer must therefore outlive the result.
std::unique_ptr<BoundRewriteValidator> make_rewrite_validator(const Analyzer& analyzer) {
    // The analyzer came in as a registered Python instance, so casting the pointer back
    // finds that instance instead of wrapping the object anew.
    py::object analyzer_object = py::cast(&analyzer, py::return_value_policy::reference);
    // The braces fill the struct in field order, the object first and the validator second. The
    // unique_ptr is pybind11's default holder, so the new Python instance takes ownership of it
    // directly.
    return std::make_unique<BoundRewriteValidator>(
        BoundRewriteValidator{std::move(analyzer_object), RewriteValidator(analyzer)});
}

// Must run before the record definitions: their keyword defaults include values of these
// enumerations, and pybind11 converts a default to a Python object at once, which fails for an
// unregistered type. export_values also puts each member on the submodule, so `query.MUST` is the
// same as `query.ClauseOccur.MUST`.
void define_enumerations(py::module_& submodule) {
    py::enum_<ClauseOccur>(submodule, "ClauseOccur")
        .value("SHOULD", ClauseOccur::SHOULD)
        .value("MUST", ClauseOccur::MUST)
        .value("MUST_NOT", ClauseOccur::MUST_NOT)
        .export_values();

    py::enum_<RewriteKind>(submodule, "RewriteKind")
        .value("CANONICAL", RewriteKind::CANONICAL)
        .value("EQUIVALENT", RewriteKind::EQUIVALENT)
        .value("EXPANSION", RewriteKind::EXPANSION)
        .export_values();

    py::enum_<RewriteValidationSeverity>(submodule, "RewriteValidationSeverity")
        .value("WARNING", RewriteValidationSeverity::WARNING)
        .value("ERROR", RewriteValidationSeverity::ERROR)
        .export_values();

    // The exported names of all four enumerations share the submodule's namespace. A new member
    // must not repeat a name used by another one, such as ERROR or CANONICAL, since the later
    // export would silently replace the earlier.
    py::enum_<RewriteValidationCode>(submodule, "RewriteValidationCode")
        .value("EMPTY_MATCH_TERMS", RewriteValidationCode::EMPTY_MATCH_TERMS)
        .value("EMPTY_REWRITE_TERMS", RewriteValidationCode::EMPTY_REWRITE_TERMS)
        .value("NO_OP_CANONICAL_RULE", RewriteValidationCode::NO_OP_CANONICAL_RULE)
        .value("CONFLICTING_CANONICAL_TARGET", RewriteValidationCode::CONFLICTING_CANONICAL_TARGET)
        .value("CANONICAL_CYCLE", RewriteValidationCode::CANONICAL_CYCLE)
        .value("SHADOWED_CANONICAL_RULE", RewriteValidationCode::SHADOWED_CANONICAL_RULE)
        .value("DUPLICATE_ALTERNATIVE_RULE", RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE)
        .value("SHADOWED_ALTERNATIVE_RULE", RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE)
        .export_values();
}

// Binds the parser's output, the clause before the query that holds a list of them. Both can also
// be built from Python, so a caller can hand its own ParsedQuery to QueryAnalyzer's analyze and
// explain.
void define_parsed_records(py::module_& submodule) {
    // The defaults are copied into Python objects while the constructor is being defined, so this
    // local need not outlive the function. The same holds for the other default records below.
    const ParsedClause clause_defaults;
    py::class_<ParsedClause>(submodule, "ParsedClause")
        .def(py::init<>())
        .def(py::init([](ClauseOccur occur, std::string text, bool quoted) {
                 // Aggregate initialization goes by position: the arguments must stay in the
                 // library's field order, as must the `py::arg` names below, which pybind11
                 // matches to the parameters one by one.
                 return ParsedClause{occur, std::move(text), quoted};
             }),
             py::arg("occur") = clause_defaults.occur, py::arg("text") = clause_defaults.text,
             py::arg("quoted") = clause_defaults.quoted)
        .def_readwrite("occur", &ParsedClause::occur)
        .def_readwrite("text", &ParsedClause::text)
        .def_readwrite("quoted", &ParsedClause::quoted);

    const ParsedQuery query_defaults;
    py::class_<ParsedQuery> parsed_query(submodule, "ParsedQuery");
    parsed_query.def(py::init<>())
        .def(py::init([](std::string text, std::vector<ParsedClause> clauses) {
                 return ParsedQuery{std::move(text), std::move(clauses)};
             }),
             py::arg("text") = query_defaults.text, py::arg("clauses") = query_defaults.clauses)
        .def_readwrite("text", &ParsedQuery::text);
    // The clauses are handed out as copies: `parsed.clauses[0].quoted = True` leaves the query as
    // it was, while assigning a whole list to `parsed.clauses` replaces its clauses.
    def_list_property(parsed_query, "clauses", &ParsedQuery::clauses);
}

// Binds a rule and the options that carry a list of rules. The validation records and the services
// come later because their constructors have defaults of these two types.
void define_rewrite_records(py::module_& submodule) {
    const RewriteDefinition definition_defaults;
    py::class_<RewriteDefinition>(submodule, "RewriteDefinition")
        .def(py::init<>())
        .def(py::init([](std::string match, std::string rewrite, RewriteKind kind) {
                 // `match` and `rewrite` are both strings, so exchanging them here would compile
                 // and reverse each rule built from Python. Nothing is checked at this point;
                 // validation is a separate call on RewriteValidator.
                 return RewriteDefinition{std::move(match), std::move(rewrite), kind};
             }),
             py::arg("match") = definition_defaults.match,
             py::arg("rewrite") = definition_defaults.rewrite,
             py::arg("kind") = definition_defaults.kind)
        .def_readwrite("match", &RewriteDefinition::match)
        .def_readwrite("rewrite", &RewriteDefinition::rewrite)
        .def_readwrite("kind", &RewriteDefinition::kind);

    const QueryAnalysisOptions options_defaults;
    py::class_<QueryAnalysisOptions> options(submodule, "QueryAnalysisOptions");
    options.def(py::init<>())
        .def(py::init([](std::vector<RewriteDefinition> rewrites, bool deduplicate_alternatives) {
                 return QueryAnalysisOptions{std::move(rewrites), deduplicate_alternatives};
             }),
             py::arg("rewrites") = options_defaults.rewrites,
             py::arg("deduplicate_alternatives") = options_defaults.deduplicate_alternatives);
    // `options.rewrites.append(rule)` changes only the returned copy and has no effect on the
    // options. `options.rewrites = options.rewrites + [rule]` adds the rule.
    def_list_property(options, "rewrites", &QueryAnalysisOptions::rewrites);
    options.def_readwrite("deduplicate_alternatives", &QueryAnalysisOptions::deduplicate_alternatives);
}

// Binds the analysis result from the inside out: an alternative, the clause that lists
// alternatives, the query that lists clauses. It relies on the enumerations for the defaults of
// `kind` and `occur`, and define_explanation_records in turn relies on AnalyzedQuery.
void define_analyzed_records(py::module_& submodule) {
    const AnalyzedAlternative alternative_defaults;
    py::class_<AnalyzedAlternative> alternative(submodule, "AnalyzedAlternative");
    alternative.def(py::init<>())
        .def(py::init([](Strings terms, RewriteKind kind) {
                 return AnalyzedAlternative{std::move(terms), kind};
             }),
             py::arg("terms") = alternative_defaults.terms, py::arg("kind") = alternative_defaults.kind);
    def_list_property(alternative, "terms", &AnalyzedAlternative::terms);
    alternative.def_readwrite("kind", &AnalyzedAlternative::kind);

    const AnalyzedClause clause_defaults;
    py::class_<AnalyzedClause> clause(submodule, "AnalyzedClause");
    clause.def(py::init<>())
        .def(py::init([](ClauseOccur occur, std::string text, bool quoted, Strings terms,
                         std::vector<AnalyzedAlternative> alternatives) {
                 // The first three fields are those of ParsedClause in the same order, followed by
                 // the terms and the alternatives. A field added to the library struct has to be
                 // added here, in the defaults and in the properties together.
                 return AnalyzedClause{occur, std::move(text), quoted, std::move(terms),
                                       std::move(alternatives)};
             }),
             py::arg("occur") = clause_defaults.occur, py::arg("text") = clause_defaults.text,
             py::arg("quoted") = clause_defaults.quoted, py::arg("terms") = clause_defaults.terms,
             py::arg("alternatives") = clause_defaults.alternatives)
        .def_readwrite("occur", &AnalyzedClause::occur)
        .def_readwrite("text", &AnalyzedClause::text)
        .def_readwrite("quoted", &AnalyzedClause::quoted);
    def_list_property(clause, "terms", &AnalyzedClause::terms);
    // Both levels are copies: in `query.clauses[0].alternatives[0].kind = k` the assignment lands
    // on a temporary alternative of a temporary clause. Changing one alternative means assigning
    // the changed lists back, first to the clause and then to the query.
    def_list_property(clause, "alternatives", &AnalyzedClause::alternatives);

    const AnalyzedQuery query_defaults;
    py::class_<AnalyzedQuery> analyzed_query(submodule, "AnalyzedQuery");
    analyzed_query.def(py::init<>())
        .def(py::init([](std::string text, std::vector<AnalyzedClause> clauses) {
                 return AnalyzedQuery{std::move(text), std::move(clauses)};
             }),
             py::arg("text") = query_defaults.text, py::arg("clauses") = query_defaults.clauses)
        .def_readwrite("text", &AnalyzedQuery::text);
    def_list_property(analyzed_query, "clauses", &AnalyzedQuery::clauses);
}

// Binds what RewriteValidator.validate gives back: the analyzed rules, the issues, and the result
// that holds both. RewriteDefinition must be registered before this runs, as one is converted to
// Python for the default of `definition`.
void define_validation_records(py::module_& submodule) {
    // The default `definition` is one RewriteDefinition object made here, once, and
    // copied into every record built without that argument.
    const ValidatedRewrite rewrite_defaults;
    py::class_<ValidatedRewrite> validated(submodule, "ValidatedRewrite");
    validated.def(py::init<>())
        .def(py::init([](std::uint64_t rule_index, RewriteDefinition definition, Strings analyzed_match_terms,
                         Strings analyzed_rewrite_terms) {
                 // The two term lists have the same type, so the match terms must stay ahead of
                 // the rewrite terms; the compiler would not notice an exchange.
                 return ValidatedRewrite{rule_index, std::move(definition), std::move(analyzed_match_terms),
                                         std::move(analyzed_rewrite_terms)};
             }),
             py::arg("rule_index") = rewrite_defaults.rule_index,
             py::arg("definition") = rewrite_defaults.definition,
             py::arg("analyzed_match_terms") = rewrite_defaults.analyzed_match_terms,
             py::arg("analyzed_rewrite_terms") = rewrite_defaults.analyzed_rewrite_terms)
        .def_readwrite("rule_index", &ValidatedRewrite::rule_index)
        .def_readwrite("definition", &ValidatedRewrite::definition);
    // Unlike `definition`, whose getter gives a view into the record, the term lists are copies:
    // `record.definition.match = "a"` changes the record,
    // `record.analyzed_match_terms.append("a")` does not.
    def_list_property(validated, "analyzed_match_terms", &ValidatedRewrite::analyzed_match_terms);
    def_list_property(validated, "analyzed_rewrite_terms", &ValidatedRewrite::analyzed_rewrite_terms);

    const RewriteValidationIssue issue_defaults;
    py::class_<RewriteValidationIssue> issue(submodule, "RewriteValidationIssue");
    issue.def(py::init<>())
        .def(py::init([](RewriteValidationSeverity severity, RewriteValidationCode code,
                         std::vector<std::uint64_t> rule_indices, std::string message) {
                 // An issue carries a list of rule indices, not a single one, so one issue can
                 // name several rules, for example both sides of a conflict.
                 return RewriteValidationIssue{severity, code, std::move(rule_indices), std::move(message)};
             }),
             py::arg("severity") = issue_defaults.severity, py::arg("code") = issue_defaults.code,
             py::arg("rule_indices") = issue_defaults.rule_indices, py::arg("message") = issue_defaults.message)
        .def_readwrite("severity", &RewriteValidationIssue::severity)
        .def_readwrite("code", &RewriteValidationIssue::code);
    def_list_property(issue, "rule_indices", &RewriteValidationIssue::rule_indices);
    issue.def_readwrite("message", &RewriteValidationIssue::message);

    // The result has no keyword constructor, unlike the other records here: it normally comes from
    // validate, though Python code can make an empty one and assign its lists.
    py::class_<RewriteValidationResult> result(submodule, "RewriteValidationResult");
    result.def(py::init<>());
    def_list_property(result, "rewrites", &RewriteValidationResult::rewrites);
    def_list_property(result, "issues", &RewriteValidationResult::issues);
    // These are methods, not properties. In Python the parentheses matter: `if result.has_errors:`
    // without them tests the bound method, which is true for every result.
    result.def("has_errors", &RewriteValidationResult::has_errors)
        .def("has_warnings", &RewriteValidationResult::has_warnings);
}

// Binds the classes that do the work, after the records they take and return. The default
// `options` of QueryAnalyzer is converted to Python here, so QueryAnalysisOptions must already be
// registered, and the Analyzer class comes from define_analysis_bindings, which the module runs
// first.
void define_services(py::module_& submodule) {
    // A string_view parameter takes a str as its UTF-8 bytes and a bytes object unchanged. The
    // view points into the argument's own buffer, which is sure to live only for the call, so
    // nothing may keep the view afterwards.
    py::class_<QueryParser>(submodule, "QueryParser")
        .def(py::init<>())
        .def("parse", [](const QueryParser& parser, std::string_view text) { return parser.parse(text); });

    // `parse` takes the rules' text itself, whereas the two load functions take the name of a
    // file; a path given to `parse` would be read as rule text.
    py::class_<RewriteLoader>(submodule, "RewriteLoader")
        .def(py::init<>())
        .def("parse", [](const RewriteLoader& loader, std::string_view text) { return loader.parse(text); })
        // Only str or bytes: the path is built from the string's bytes as they are, and
        // path-like objects are deliberately not converted.
        .def("load_file", [](const RewriteLoader& loader, std::string_view path) {
            return loader.load_file(std::filesystem::path(std::string(path)));
        })
        .def("load_file_with_sources", [](const RewriteLoader& loader, std::string_view path) {
            return loader.load_file_with_sources(std::filesystem::path(std::string(path)));
        });

    // In keep_alive<1, 2>, 1 is the new validator and 2 the analyzer argument, so the analyzer
    // lives at least as long as the validator that refers to it. Because the wrapper stores the
    // caller's object, `validator.analyzer is analyzer` holds.
    py::class_<BoundRewriteValidator>(submodule, "RewriteValidator")
        .def(py::init(&make_rewrite_validator), py::arg("analyzer"), py::keep_alive<1, 2>())
        .def("validate",
             [](const BoundRewriteValidator& bound, const QueryAnalysisOptions& options) {
                 // pybind11 tries the overloads in the order they are defined: a
                 // QueryAnalysisOptions is taken here, and a list of RewriteDefinition falls
                 // through to the next one.
                 return bound.validator.validate(options);
             })
        .def("validate",
             [](const BoundRewriteValidator& bound, const std::vector<RewriteDefinition>& rewrites) {
                 // An empty list fits this overload too. The list's rules are copied into a vector
                 // for the call, so the validator never works on the caller's own objects.
                 return bound.validator.validate(rewrites);
             })
        .def_property_readonly("analyzer", [](const BoundRewriteValidator& bound) { return bound.analyzer; });

    // The query analyzer borrows the library analyzer (keep_alive<1, 2>); its default
    // options object is made once, here.
    py::class_<QueryAnalyzer>(submodule, "QueryAnalyzer")
        .def(py::init<const Analyzer&, QueryAnalysisOptions>(), py::arg("analyzer"),
             py::arg("options") = QueryAnalysisOptions(), py::keep_alive<1, 2>())
        .def("parse", [](const QueryAnalyzer& analyzer, std::string_view text) { return analyzer.parse(text); })
        // Text form first, so a str or bytes argument always selects it.
        .def("analyze",
             [](const QueryAnalyzer& analyzer, std::string_view text) { return analyzer.analyze(text); })
        .def("analyze",
             [](const QueryAnalyzer& analyzer, const ParsedQuery& parsed) { return analyzer.analyze(parsed); })
        .def("explain",
             [](const QueryAnalyzer& analyzer, std::string_view text) { return analyzer.explain(text); })
        .def("explain",
             [](const QueryAnalyzer& analyzer, const ParsedQuery& parsed) { return analyzer.explain(parsed); })
        // A copy: changing it cannot reach the analyzer's rules.
        .def_property_readonly("options",
                               [](const QueryAnalyzer& analyzer) { return analyzer.options(); });
}

}  // namespace

// Runs the steps above in dependency order. pybind11 converts keyword defaults during definition,
// so a type used as a default must be registered by an earlier step; a wrong order shows up as a
// failed import, not at a later call.
void define_query_bindings(py::module_& module) {
    py::module_ submodule = module.def_submodule("query", "Query parsing and analysis helpers");
    // First, because the parsed, rewrite, analyzed and validation records all have enumeration
    // values among their defaults.
    define_enumerations(submodule);
    define_parsed_records(submodule);
    define_rewrite_records(submodule);
    define_analyzed_records(submodule);
    define_validation_records(submodule);
    // Comes before the explanation records because that step ends by defining plan_match, whose
    // `sources` argument is a list of LocatedRewrite.
    define_rewrite_source_bindings(submodule);
    // Needs AnalyzedQuery from the analyzed records, for the default of `query`.
    define_explanation_records(submodule);
    define_services(submodule);
}

}  // namespace korvanta::python
