#pragma once

// An analyzed query turned into an FTS5 MATCH expression over a table whose tokenizer is
// "korvanta".
//
// Every term goes into the expression as its own quoted string that starts with
// verbatim_marker, and the tokenizer passes such a string through unchanged instead of
// analyzing it again: analysis is not idempotent (Porter stems "abuse" to "abus" and "abus" to
// "abu"), so terms that are already analyzed must reach the index as they are. A clause is the
// phrase of its terms ("=new" + "=york"), OR-ed with the phrases of its alternatives. Must
// clauses are joined with AND; without any, the should clauses are OR-ed; must-not clauses are
// taken away with NOT. A clause without terms is left out. Nothing from the query's text
// reaches the expression except inside a quoted string (quotes doubled), so no query text can
// change the expression's structure.

#include <korvanta/query/analyzed_query.hpp>

#include <string>
#include <string_view>

namespace korvanta::sqlite {

// What starts a quoted string that the tokenizer takes as one term, unchanged.
inline constexpr std::string_view verbatim_marker = "=";

// An expression that matches no row: a verbatim string without a term is an empty phrase.
inline constexpr std::string_view match_nothing = "\"=\"";

// The term as a quoted verbatim string: "=term", with any double quote doubled.
std::string quoted_term(std::string_view term);

// The phrase of the terms, or an empty string for no terms.
std::string phrase(const std::vector<std::string>& terms);

// The expression for the query; match_nothing when it has no must or should clause with terms.
std::string match_expression(const query::AnalyzedQuery& query);

}  // namespace korvanta::sqlite
