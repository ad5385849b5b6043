// The rule text parser on arbitrary bytes, then the validator over the rules it returns.
// Faulty text may only be rejected with std::invalid_argument; every rule must have trimmed,
// non-empty texts. The validator must give one validated rewrite per rule, in order, with
// the rule as given and both sides analyzed as the analyzer analyzes them; every issue must
// carry the severity its code fixes, a message and rule indices in range; and the list form,
// the options form and the options form without deduplication must agree as they should.
// The hints on the same bytes as a file's text must name that file, a line of it, one of the
// file hints and a message in well-formed UTF-8, whatever the bytes were.
#include "fuzz_checks.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/rewrite_loader.hpp>
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/query/rule_warnings.hpp>

#include <unicode/utf8.h>

#include <algorithm>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::fuzz::check;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteValidationCode;
using korvanta::query::RewriteValidationIssue;
using korvanta::query::RewriteValidationResult;
using korvanta::query::RewriteValidationSeverity;

bool is_trimmed_and_non_empty(const std::string& text) {
    return !text.empty() && !std::isspace(static_cast<unsigned char>(text.front())) &&
           !std::isspace(static_cast<unsigned char>(text.back()));
}

RewriteValidationSeverity fixed_severity(RewriteValidationCode code) {
    switch (code) {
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
    std::abort();  // a code outside the enumeration
}

void check_result(const RewriteValidationResult& result, const std::vector<RewriteDefinition>& rules,
                  const korvanta::Analyzer& analyzer) {
    check(result.rewrites.size() == rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& validated = result.rewrites[i];
        check(validated.rule_index == i);
        check(validated.definition == rules[i]);
        check(validated.analyzed_match_terms == analyzer.analyze_terms(rules[i].match));
        check(validated.analyzed_rewrite_terms == analyzer.analyze_terms(rules[i].rewrite));
    }
    bool errors = false;
    bool warnings = false;
    for (const RewriteValidationIssue& issue : result.issues) {
        check(issue.severity == fixed_severity(issue.code));
        check(!issue.message.empty() && !issue.rule_indices.empty());
        for (const std::uint64_t index : issue.rule_indices) check(index < rules.size());
        errors = errors || issue.severity == RewriteValidationSeverity::ERROR;
        warnings = warnings || issue.severity == RewriteValidationSeverity::WARNING;
    }
    check(result.has_errors() == errors && result.has_warnings() == warnings);
}

bool well_formed_utf8(std::string_view text) {
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (c < 0) return false;
    }
    return true;
}

void check_file_hints(std::string_view text) {
    static const std::vector<std::string> names = {"byte-order-mark", "comment-cuts-word", "semicolon-in-comment",
                                                   "missing-semicolon", "include-as-rule"};
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const korvanta::query::RuleHint& hint : korvanta::query::file_hints("fuzz.rules", text)) {
        check(hint.file == "fuzz.rules" && hint.line >= 1 && hint.line <= lines);
        check(std::find(names.begin(), names.end(), hint.name) != names.end());
        check(!hint.message.empty() && well_formed_utf8(hint.message));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvanta::EnglishAnalyzer analyzer;
    static const korvanta::query::RewriteValidator validator(analyzer);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_file_hints(text);
    std::vector<RewriteDefinition> rules;
    try {
        rules = korvanta::query::RewriteLoader().parse(text);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    for (const RewriteDefinition& rule : rules) {
        check(is_trimmed_and_non_empty(rule.match) && is_trimmed_and_non_empty(rule.rewrite));
    }

    const RewriteValidationResult from_list = validator.validate(rules);
    check_result(from_list, rules, analyzer);
    korvanta::query::QueryAnalysisOptions options;
    options.rewrites = rules;
    check(validator.validate(options) == from_list);

    // Without deduplication the same issues remain, less every shadowed alternative.
    options.deduplicate_alternatives = false;
    const RewriteValidationResult undeduplicated = validator.validate(options);
    check_result(undeduplicated, rules, analyzer);
    std::vector<RewriteValidationIssue> expected;
    for (const RewriteValidationIssue& issue : from_list.issues) {
        if (issue.code != RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE) expected.push_back(issue);
    }
    check(undeduplicated.issues == expected);
    return 0;
}
