#pragma once

// The definition steps of the _korvanta module, run in this order by the module's exec slot.

#include "error_translation.hpp"

#include <pybind11/pybind11.h>

#include <string_view>

namespace korvanta::python {

// Token, TermCharacterPolicy, Analyzer, EnglishAnalyzerOptions, EnglishAnalyzer,
// TermExtractionOptions and TermExtractor, on the top-level module.
void define_analysis_bindings(pybind11::module_& module);

// IncludeSite, RewriteSource, LocatedRewrite and the located load error classes, on the
// "query" submodule; run by define_query_bindings before the services are defined.
void define_rewrite_source_bindings(pybind11::module_& submodule);

// RuleLoadLimits, RuleFileStamp, RuleFileSet, RuleFileLoader, rule_files_changed,
// current_stamps, validation_error_warning, RuleHint and rule_hints, on the "query" submodule; run by
// define_rewrite_source_bindings, after the records they hold.
void define_rule_file_loader_bindings(pybind11::module_& submodule);

// MatchBranch, MatchClause, MatchPlan and plan_match, on the "query" submodule; run by
// define_explanation_records after the records they read.
void define_match_plan_bindings(pybind11::module_& submodule);

// ClauseExplanation and QueryExplanation, on the "query" submodule; run by
// define_query_bindings before the services are defined.
void define_explanation_records(pybind11::module_& submodule);

// Creates the "query" submodule of the given module and defines its contents.
void define_query_bindings(pybind11::module_& module);

}  // namespace korvanta::python
