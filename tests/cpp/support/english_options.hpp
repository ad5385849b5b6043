#pragma once

// English analyzer option sets for tests, fuzz targets and benchmarks, made from the library's
// option table (option_table.hpp): the booleans and their order are the table's, so a new
// boolean option joins every loop over the combinations without an edit here or in a test.

#include <korvanta/english_analyzer.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// How many boolean options the table has.
unsigned english_boolean_count();

// Every combination of the boolean options (2 to the power of their count, the table's first
// boolean changing fastest), the word sets left at their defaults.
std::vector<EnglishAnalyzerOptions> every_boolean_combination();

// The defaults with the named options set from their text forms, as the option table reads
// them: "lowercase=0 ascii_folding=1". Throws std::invalid_argument for an unknown name or a
// refused value.
EnglishAnalyzerOptions english_options(std::string_view settings);

// The options that differ from the defaults, in their text forms ("defaults" when none do):
// how a failing check names the option set.
std::string describe(const EnglishAnalyzerOptions& options);

// Options from a number, for benchmarks that name their option sets by number on the command
// line: bit i sets the table's i-th boolean; the bits above the booleans are the caller's
// (word sets, say), shifted down into `extra`.
EnglishAnalyzerOptions english_options_from_bits(unsigned bits, unsigned* extra = nullptr);

}  // namespace korvanta::testing
