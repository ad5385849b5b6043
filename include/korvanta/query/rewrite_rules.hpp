#pragma once

// Rewrite rules as written: their kind, the rule record, the option record that carries a
// rule set, and the one table between rule kinds and the operators of the rule notation
// ("match -> rewrite" canonical, "=>" equivalent, "~>" expansion).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

enum class RewriteKind : std::int32_t {
    CANONICAL = 0,   // replaces the clause's terms
    EQUIVALENT = 1,  // adds an alternative of kind EQUIVALENT
    EXPANSION = 2,   // adds an alternative of kind EXPANSION
};

struct RewriteDefinition {
    std::string match;
    std::string rewrite;
    RewriteKind kind = RewriteKind::EQUIVALENT;

    bool operator==(const RewriteDefinition&) const = default;
};

struct QueryAnalysisOptions {
    // Order matters: earlier rules win.
    std::vector<RewriteDefinition> rewrites;
    // Drop alternatives equal to the clause's terms or to an alternative it already has.
    bool deduplicate_alternatives = true;

    bool operator==(const QueryAnalysisOptions&) const = default;
};

struct RewriteOperator {
    std::string_view text;
    RewriteKind kind;
};

// Every operator of the rule notation with its kind. The three begin with different
// bytes, so no two of them can start at the same place in a statement.
inline constexpr std::array<RewriteOperator, 3> rewrite_operators{{
    {"=>", RewriteKind::EQUIVALENT},
    {"~>", RewriteKind::EXPANSION},
    {"->", RewriteKind::CANONICAL},
}};

// The operator written for a kind; "?>" for a value that names no kind.
std::string_view rewrite_operator(RewriteKind kind) noexcept;

// The enumerator's name ("CANONICAL"), or "RewriteKind(7)" for a value that names none.
std::string to_string(RewriteKind kind);
// The rule with each side in brackets, so that edge spaces and operators inside a side
// stay visible: "[nyc] -> [new york]".
std::string to_string(const RewriteDefinition& rule);
// The rules' forms joined by "; ".
std::string to_string(const std::vector<RewriteDefinition>& rules);

}  // namespace korvanta::query
