#pragma once

// Term extraction as it was written before it ran on the analyzer's term visitor: the whole
// token list from analyze, each text decoded through ICU and filtered. Kept as the reference
// the extractor is compared with.

#include <korvanta/analyzer.hpp>
#include <korvanta/term_extractor.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// What TermExtractor::keep_term answers, always through the decoded term.
bool reference_keep_term(const TermExtractionOptions& options, std::string_view term);

// What TermExtractor::extract(text) gives, made from analyze(text).
std::vector<std::string> reference_extract(const Analyzer& analyzer, const TermExtractionOptions& options,
                                           std::string_view text);

}  // namespace korvanta::testing
