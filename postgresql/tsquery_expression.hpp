#pragma once

// An analyzed query turned into the text of a PostgreSQL tsquery over documents indexed with
// the "korvanta" text search configuration.
//
// Every term goes into the text as a quoted lexeme ('term', a quote doubled, a backslash
// escaped), which tsquery's input takes as it is, without analyzing it again: analysis is not
// idempotent, so terms that are already analyzed must reach the index unchanged. A clause is the
// phrase of its terms OR-ed with the phrases of its alternatives. Must clauses are joined with &;
// without any, the should clauses are OR-ed with |; must-not clauses are taken away with & !.
// A clause without terms is left out. These are the rules of the SQLite extension's MATCH
// expressions (sqlite/match_expression.hpp), so both backends find the same documents.
//
// One difference is forced by the index: the configuration keeps a removed stop word's position
// as a gap, as the analyzer does, so a phrase must say how far apart its terms are. A sequence
// that is the analysis of the clause's own text takes the analyzer's distances ("bank of
// america" gives 'bank' <2> 'america'); a sequence a rule made is taken as adjacent words.

#include <korvanta/analyzer.hpp>
#include <korvanta/query/analyzed_query.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::postgresql {

// The term as a tsquery lexeme: 'term', with ' doubled and \ escaped.
std::string quoted_lexeme(std::string_view term);

// The phrase of the terms: each next one `distances[i]` positions after the one before
// (<-> for 1, <N> otherwise); all adjacent when `distances` is empty. Empty terms are left out;
// an empty string for no terms.
std::string phrase(const std::vector<std::string>& terms, const std::vector<std::uint64_t>& distances = {});

// The tsquery text for the query; empty when it has no must or should clause with terms (an
// empty tsquery, which matches no document). `analyzer` is the one the query was analyzed with.
std::string tsquery_expression(const query::AnalyzedQuery& query, const Analyzer& analyzer);

}  // namespace korvanta::postgresql
