#pragma once

// What the korvanta tools say about loaded rules that still load: the one-line warning that a
// rule set has validation errors. The rules are applied as loaded, but some of them do not do
// what they say; every tool (the command line, the Python settings, Spark, the SQLite
// extension) gives this same line, so that none of them stays silent where another warns.

#include <korvanta/query/rewrite_validator.hpp>

#include <cstddef>
#include <string>

namespace korvanta::query {

std::size_t validation_error_count(const RewriteValidationResult& result) noexcept;

// "the rules have N validation error(s)", or an empty string when they have none.
std::string validation_error_warning(const RewriteValidationResult& result);

}  // namespace korvanta::query
