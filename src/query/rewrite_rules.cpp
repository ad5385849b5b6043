/*
 * Renders rewrite kinds, single rules and rule lists as text, looking up each kind's operator in
 * the `rewrite_operators` table; a list joins its rules with "; " and an empty list gives an empty
 * string.
 */
#include <korvanta/query/rewrite_rules.hpp>

namespace korvanta::query {

std::string_view rewrite_operator(RewriteKind kind) noexcept {
    for (const RewriteOperator& op : rewrite_operators) {
        if (op.kind == kind) return op.text;
    }
    // Reached when the table has no entry for the kind; being noexcept, the lookup answers with
    // this marker, so a rule of such a kind still prints.
    return "?>";
}

std::string to_string(RewriteKind kind) {
    switch (kind) {
        case RewriteKind::CANONICAL: return "CANONICAL";
        case RewriteKind::EQUIVALENT: return "EQUIVALENT";
        case RewriteKind::EXPANSION: return "EXPANSION";
    }
    return "RewriteKind(" + std::to_string(static_cast<std::int32_t>(kind)) + ")";
}

std::string to_string(const RewriteDefinition& rule) {
    std::string out = "[";
    out += rule.match;
    out += "] ";
    out += rewrite_operator(rule.kind);
    out += " [";
    out += rule.rewrite;
    out += ']';
    return out;
}

std::string to_string(const std::vector<RewriteDefinition>& rules) {
    std::string out;
    for (const RewriteDefinition& rule : rules) {
        if (!out.empty()) out += "; ";
        out += to_string(rule);
    }
    return out;
}

}  // namespace korvanta::query
