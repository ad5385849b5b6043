#pragma once

// An analyzed query turned into an FTS5 MATCH expression over a table whose tokenizer is
// "korvanta": the engine text of the library's match plan (korvanta/query/match_plan.hpp, which
// says how terms, clauses and alternatives are written), under the names the extension uses.

#include <korvanta/query/analyzed_query.hpp>
#include <korvanta/query/match_plan.hpp>

#include <string>
#include <string_view>

namespace korvanta::sqlite {

// What starts a quoted string that the tokenizer takes as one term, unchanged.
inline constexpr std::string_view verbatim_marker = query::verbatim_term_marker;

// An expression that matches no row: a verbatim string without a term is an empty phrase.
inline constexpr std::string_view match_nothing = query::match_nothing_expression;

// The term as a quoted verbatim string: "=term", with any double quote doubled.
std::string quoted_term(std::string_view term);

// The phrase of the terms, or an empty string for no terms.
std::string phrase(const std::vector<std::string>& terms);

// The expression for the query; match_nothing when it has no must or should clause with terms.
std::string match_expression(const query::AnalyzedQuery& query);

}  // namespace korvanta::sqlite
