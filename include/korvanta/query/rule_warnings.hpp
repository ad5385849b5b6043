#pragma once

// What the korvanta tools say about rules that still load.
//
// - The one-line warning that a rule set has validation errors. The rules are applied as
//   loaded, but some of them do not do what they say; every tool (the command line, the Python
//   settings, Spark, the SQLite extension) gives this same line, so that none of them stays
//   silent where another warns.
// - Hints: slips that load without error but mean something else than they seem (a later
//   operator in a statement), and rules that the validator's design does not flag (an
//   alternative that a canonical rule rewrites away first, a ring of canonical rules through a
//   group with conflicting targets, different spellings that analyze to one match). Hints never
//   make a rule set fail.
// - File hints: slips seen only in a file's own text, comments and all, which the loader drops
//   (a byte-order mark, a '#' that cuts a word, a ';' inside a comment, an include statement
//   that runs on into a rule or reads like a rule for the word "include").

#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_source.hpp>
#include <korvanta/query/rewrite_validator.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

std::size_t validation_error_count(const RewriteValidationResult& result) noexcept;

// "the rules have N validation error(s)", or an empty string when they have none.
std::string validation_error_warning(const RewriteValidationResult& result);

struct RuleHint {
    std::string name;  // "missing-semicolon", "operator-in-rewrite", "alternative-never-fires",
                       // "cycle-through-conflict", "same-analyzed-match"; on a file's text,
                       // "byte-order-mark", "comment-cuts-word", "semicolon-in-comment",
                       // "missing-semicolon" or "include-as-rule"
    std::string file;
    std::size_t line = 0;
    std::string message;  // names other rules as "rule N (FILE:LINE)"

    bool operator==(const RuleHint&) const = default;
};

// The hints on loaded rules: statement hints in rule order, then the analysis hints. The
// validation result and the query analyzer must be of these rules, in this order.
std::vector<RuleHint> rule_hints(const std::vector<LocatedRewrite>& rules, const RewriteValidationResult& validation,
                                 const QueryAnalyzer& analyzer);

// The hints on one rule file's text, named `file`: a byte-order mark, then each '#' that cuts a
// word, then each statement's slips in file order. Ill-formed UTF-8 reads as U+FFFD: the loader
// refuses such a file, and its hints are still given. A statement quoted in a
// message stands on one line: in single quotes (double ones when it holds a single quote and no
// double one), with backslash escapes for the quote, backslashes, tabs, line ends and
// characters that do not print.
std::vector<RuleHint> file_hints(const std::string& file, std::string_view content);

// file_hints of each file in the order given. Only regular files are read: anything else, or a
// file that cannot be read, is skipped, as the loader says what is wrong with it (and reading a
// FIFO would wait for a writer).
std::vector<RuleHint> rule_file_hints(const std::vector<std::string>& files);

}  // namespace korvanta::query
