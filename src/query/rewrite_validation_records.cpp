/*
 * Gives validation codes their severity and turns the validator's records into text. The record
 * overloads build on the enum overloads and on the rule rendering, so a changed name shows up in
 * the rendered issues as well.
 */
#include <korvanta/query/rewrite_validator.hpp>

#include <korvanta/detail/join_terms.hpp>

namespace korvanta::query {

RewriteValidationSeverity severity_of(RewriteValidationCode code) noexcept {
    // No default: a new code must be given its severity here before it compiles cleanly.
    switch (code) {
        // Errors are rules without terms on one side, or canonical rules whose outcome is
        // contradictory or circular. The warnings below cover rules that are redundant or have no
        // effect.
        case RewriteValidationCode::EMPTY_MATCH_TERMS:
        case RewriteValidationCode::EMPTY_REWRITE_TERMS:
        case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET:
        case RewriteValidationCode::CANONICAL_CYCLE:
            return RewriteValidationSeverity::ERROR;
        case RewriteValidationCode::NO_OP_CANONICAL_RULE:
        case RewriteValidationCode::SHADOWED_CANONICAL_RULE:
        case RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE:
        case RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE:
            return RewriteValidationSeverity::WARNING;
    }
    // Reached for a value outside the enumerators, such as a cast integer. It counts as a warning,
    // so it cannot make `has_errors` true.
    return RewriteValidationSeverity::WARNING;
}

std::string to_string(RewriteValidationSeverity severity) {
    switch (severity) {
        case RewriteValidationSeverity::WARNING: return "WARNING";
        case RewriteValidationSeverity::ERROR: return "ERROR";
    }
    return "RewriteValidationSeverity(" + std::to_string(static_cast<std::int32_t>(severity)) + ")";
}

std::string to_string(RewriteValidationCode code) {
    switch (code) {
        case RewriteValidationCode::EMPTY_MATCH_TERMS: return "EMPTY_MATCH_TERMS";
        case RewriteValidationCode::EMPTY_REWRITE_TERMS: return "EMPTY_REWRITE_TERMS";
        case RewriteValidationCode::NO_OP_CANONICAL_RULE: return "NO_OP_CANONICAL_RULE";
        case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET: return "CONFLICTING_CANONICAL_TARGET";
        case RewriteValidationCode::CANONICAL_CYCLE: return "CANONICAL_CYCLE";
        case RewriteValidationCode::SHADOWED_CANONICAL_RULE: return "SHADOWED_CANONICAL_RULE";
        case RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE: return "DUPLICATE_ALTERNATIVE_RULE";
        case RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE: return "SHADOWED_ALTERNATIVE_RULE";
    }
    return "RewriteValidationCode(" + std::to_string(static_cast<std::int32_t>(code)) + ")";
}

// Rule 3 without match terms gives "ERROR EMPTY_MATCH_TERMS [3]: rule 3 analyzes to no match terms
// and can never trigger".
std::string to_string(const RewriteValidationIssue& issue) {
    return to_string(issue.severity) + ' ' + to_string(issue.code) + " [" +
           detail::join_indices(issue.rule_indices, ", ") + "]: " + issue.message;
}

std::string to_string(const ValidatedRewrite& rewrite) {
    // Both halves of the line use this operator: first the rule as written, then its analyzed
    // terms, so the effect of analysis can be compared side by side.
    const std::string_view op = rewrite_operator(rewrite.definition.kind);
    // The operator is copied into a string because `std::string` has no `+` for a `string_view`.
    return std::to_string(rewrite.rule_index) + ": " + to_string(rewrite.definition) + " analyzed [" +
           detail::join_terms(rewrite.analyzed_match_terms, " ") + "] " + std::string(op) + " [" +
           detail::join_terms(rewrite.analyzed_rewrite_terms, " ") + "]";
}

}  // namespace korvanta::query
