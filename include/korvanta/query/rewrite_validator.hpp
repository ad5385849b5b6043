#pragma once

// Checks a rewrite rule set against the analyzer that would apply it and reports rules
// that analyze to nothing, change nothing, conflict, are shadowed, duplicate each other or
// form canonical cycles. Comparisons are made on analyzed terms. The analyzer is borrowed
// and must outlive the validator.

#include <korvanta/analyzer.hpp>
#include <korvanta/query/rewrite_rules.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::query {

enum class RewriteValidationSeverity : std::int32_t {
    WARNING = 0,
    ERROR = 1,
};

enum class RewriteValidationCode : std::int32_t {
    EMPTY_MATCH_TERMS = 0,
    EMPTY_REWRITE_TERMS = 1,
    NO_OP_CANONICAL_RULE = 2,
    CONFLICTING_CANONICAL_TARGET = 3,
    CANONICAL_CYCLE = 4,
    SHADOWED_CANONICAL_RULE = 5,
    DUPLICATE_ALTERNATIVE_RULE = 6,
    SHADOWED_ALTERNATIVE_RULE = 7,
};

struct RewriteValidationIssue {
    RewriteValidationSeverity severity = RewriteValidationSeverity::WARNING;
    RewriteValidationCode code = RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE;
    std::vector<std::uint64_t> rule_indices;
    std::string message;

    bool operator==(const RewriteValidationIssue&) const = default;
};

struct ValidatedRewrite {
    std::uint64_t rule_index = 0;
    RewriteDefinition definition;
    std::vector<std::string> analyzed_match_terms;
    std::vector<std::string> analyzed_rewrite_terms;

    bool operator==(const ValidatedRewrite&) const = default;
};

struct RewriteValidationResult {
    std::vector<ValidatedRewrite> rewrites;
    std::vector<RewriteValidationIssue> issues;

    bool has_errors() const noexcept;
    bool has_warnings() const noexcept;

    bool operator==(const RewriteValidationResult&) const = default;
};

// The severity every issue of this code carries.
RewriteValidationSeverity severity_of(RewriteValidationCode code) noexcept;

// The enumerators' names ("ERROR", "CANONICAL_CYCLE"), or "RewriteValidationCode(9)" for a
// value that names none.
std::string to_string(RewriteValidationSeverity severity);
std::string to_string(RewriteValidationCode code);
// "WARNING SHADOWED_CANONICAL_RULE [0, 1]: rule 1 is shadowed by earlier canonical rule 0".
std::string to_string(const RewriteValidationIssue& issue);
// The index, the rule as written, then the rule as analyzed:
// "2: [TVs] => [televisions] analyzed [tv] => [televis]".
std::string to_string(const ValidatedRewrite& rewrite);

class RewriteValidator {
public:
    explicit RewriteValidator(const Analyzer& analyzer) : analyzer_(analyzer) {}
    // The analyzer is kept by reference and must outlive the validator, so a temporary one
    // is refused at compile time rather than left dangling.
    explicit RewriteValidator(const Analyzer&& analyzer) = delete;

    RewriteValidationResult validate(const QueryAnalysisOptions& options) const;
    // The same as validating options holding these rules with deduplication on.
    RewriteValidationResult validate(const std::vector<RewriteDefinition>& rewrites) const;

private:
    const Analyzer& analyzer_;
};

}  // namespace korvanta::query
