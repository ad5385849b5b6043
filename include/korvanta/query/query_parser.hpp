#pragma once

// The query syntax: whitespace-separated clauses, an optional leading "+" (must) or "-"
// (must not), and double-quoted phrases that run to the next quote or the end. No fields,
// operators, escapes or wildcards. Every byte sequence parses; clause texts are raw slices.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

enum class ClauseOccur : std::int32_t {
    SHOULD = 0,
    MUST = 1,
    MUST_NOT = 2,
};

struct ParsedClause {
    ClauseOccur occur = ClauseOccur::SHOULD;
    // Raw clause bytes: the phrase between its quotes, or the word; never empty in results.
    std::string text;
    bool quoted = false;

    bool operator==(const ParsedClause&) const = default;
};

struct ParsedQuery {
    // The whole input, byte for byte.
    std::string text;
    std::vector<ParsedClause> clauses;

    bool operator==(const ParsedQuery&) const = default;
};

// The enumerator's name ("MUST_NOT"), or "ClauseOccur(7)" for a value that names none.
std::string to_string(ClauseOccur occur);
// The clause as it could be written: its marker, then the word or the quoted phrase
// ("+apple", "-\"pie crust\"").
std::string to_string(const ParsedClause& clause);
// The clauses' forms joined by single spaces: "+apple -pie crust". The query text is not
// part of it.
std::string to_string(const ParsedQuery& query);

class QueryParser {
public:
    ParsedQuery parse(std::string_view text) const;
};

}  // namespace korvanta::query
