#pragma once

// English analyzer options from the bits of a number, so that a loop over 0 to 127 meets
// every combination of the seven switches. Word sets are left for the caller to choose.

#include <korvanta/english_analyzer.hpp>

namespace korvanta::testing {

// Bit 0 unicode_normalization, 1 lowercase, 2 english_possessive, 3 stop_filter, 4 stemming,
// 5 ascii_folding, 6 use_default_stop_words; higher bits are ignored.
EnglishAnalyzerOptions english_options_from_bits(unsigned bits);

}  // namespace korvanta::testing
