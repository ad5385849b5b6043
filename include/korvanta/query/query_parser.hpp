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
};

struct ParsedQuery {
    // The whole input, byte for byte.
    std::string text;
    std::vector<ParsedClause> clauses;
};

class QueryParser {
public:
    ParsedQuery parse(std::string_view text) const;
};

}  // namespace korvanta::query
