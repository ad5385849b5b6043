#include "support/english_options.hpp"

#include <korvanta/option_table.hpp>

#include <stdexcept>

namespace korvanta::testing {

EnglishAnalyzerOptions english_options_from_bits(unsigned bits) {
    EnglishAnalyzerOptions options;
    unsigned bit = 0;
    for (const EnglishOptionField& field : english_analyzer_option_table()) {
        if (field.type != OptionType::BOOLEAN) continue;
        if (bit == 7) {
            throw std::logic_error(
                "more than seven boolean options: the option sets of the tests, fuzz targets and "
                "benchmarks keep bit 7 and up for word sets; move those bits up");
        }
        field.set(options, (bits >> bit) & 1 ? "1" : "0");
        ++bit;
    }
    return options;
}

}  // namespace korvanta::testing
