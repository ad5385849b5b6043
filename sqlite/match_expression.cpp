#include "match_expression.hpp"

#include <korvanta/query/match_plan.hpp>

namespace korvanta::sqlite {

// The library's match plan owns the expression; these are its SQLite-side names.
std::string quoted_term(std::string_view term) { return query::quoted_term(term); }

std::string phrase(const std::vector<std::string>& terms) { return query::phrase(terms); }

std::string match_expression(const query::AnalyzedQuery& query) { return query::plan_match(query).expression; }

}  // namespace korvanta::sqlite
