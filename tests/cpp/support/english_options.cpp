#include "support/english_options.hpp"

namespace korvanta::testing {

EnglishAnalyzerOptions english_options_from_bits(unsigned bits) {
    EnglishAnalyzerOptions options;
    options.unicode_normalization = (bits & 1) != 0;
    options.lowercase = (bits & 2) != 0;
    options.english_possessive = (bits & 4) != 0;
    options.stop_filter = (bits & 8) != 0;
    options.stemming = (bits & 16) != 0;
    options.ascii_folding = (bits & 32) != 0;
    options.use_default_stop_words = (bits & 64) != 0;
    return options;
}

}  // namespace korvanta::testing
