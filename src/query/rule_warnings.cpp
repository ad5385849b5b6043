/*
 * Counts the issues of severity ERROR in a validation result and words that count as one warning
 * sentence; a result without such issues gives an empty string.
 */
#include <korvanta/query/rule_warnings.hpp>

#include <algorithm>

namespace korvanta::query {

std::size_t validation_error_count(const RewriteValidationResult& result) noexcept {
    return static_cast<std::size_t>(std::count_if(result.issues.begin(), result.issues.end(), [](const auto& issue) {
        return issue.severity == RewriteValidationSeverity::ERROR;
    }));
}

std::string validation_error_warning(const RewriteValidationResult& result) {
    const std::size_t errors = validation_error_count(result);
    if (errors == 0) return {};
    // One error reads "1 validation error", two read "2 validation errors".
    return "the rules have " + std::to_string(errors) + " validation error" + (errors == 1 ? "" : "s");
}

}  // namespace korvanta::query
