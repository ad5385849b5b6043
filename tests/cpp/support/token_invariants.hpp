#pragma once

// The invariants every complete analysis keeps, as plain checks that report what is wrong
// instead of failing, so that tests, fuzz targets and benchmarks can all use them.

#include <korvanta/analyzer.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// Number of UTF-16 code units of UTF-8 text as ICU decodes it (each ill-formed sequence
// becomes one U+FFFD). The text must be shorter than 2^31 bytes.
std::uint64_t utf16_length(std::string_view utf8);

// What breaks the token invariants, or "" when nothing does: offsets ordered and inside the
// UTF-16 form of `source`, start offsets non-decreasing, and each position equal to the
// running sum of increments from -1, clamped at 0.
std::string token_invariant_violation(const std::vector<Token>& tokens, std::string_view source);

// The same for one analysis of `text`, plus the agreement of analyze_terms, analyze_term and
// analyze_to_string with the token texts.
std::string analysis_violation(const Analyzer& analyzer, std::string_view text,
                               const std::vector<Token>& tokens);

}  // namespace korvanta::testing
