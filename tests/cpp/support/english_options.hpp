#pragma once

// English analyzer options from the bits of a number, so that a loop over 0 to 127 meets
// every combination of the boolean options. The booleans and their order come from the
// library's option table (option_table.hpp): bit i is the i-th boolean field of
// EnglishAnalyzerOptions. Word sets are left for the caller to choose.

#include <korvanta/english_analyzer.hpp>

namespace korvanta::testing {

// Bits 0-6 are the seven boolean options in the record's order (unicode_normalization,
// lowercase, english_possessive, stop_filter, stemming, ascii_folding, use_default_stop_words);
// higher bits are ignored. Callers give bit 7 and up to word sets, so a new boolean option
// makes this throw std::logic_error until they are moved.
EnglishAnalyzerOptions english_options_from_bits(unsigned bits);

}  // namespace korvanta::testing
