/*
 * Builds option sets by walking the library's option table, so no option is named here. Numbers
 * are decoded one bit per boolean in table order, and the list of combinations is that decoding
 * run over a counter. Settings strings are split into name=value pairs for the table to read, and
 * describe writes the same form back.
 */
#include "support/english_options.hpp"

#include <korvanta/option_table.hpp>

#include <stdexcept>

namespace korvanta::testing {

unsigned english_boolean_count() {
    unsigned count = 0;
    for (const EnglishOptionField& field : english_analyzer_option_table()) count += field.type == OptionType::BOOLEAN;
    return count;
}

EnglishAnalyzerOptions english_options_from_bits(unsigned bits, unsigned* extra) {
    EnglishAnalyzerOptions options;
    // Counts booleans only, so a field of another type uses up no bit. With three booleans, 13
    // (binary 1101) sets the first and third, clears the second and leaves 1 in extra.
    unsigned bit = 0;
    for (const EnglishOptionField& field : english_analyzer_option_table()) {
        if (field.type != OptionType::BOOLEAN) continue;
        field.set(options, (bits >> bit) & 1 ? "1" : "0");
        ++bit;
    }
    if (extra != nullptr) *extra = bits >> bit;
    return options;
}

std::vector<EnglishAnalyzerOptions> every_boolean_combination() {
    std::vector<EnglishAnalyzerOptions> sets;
    const unsigned count = english_boolean_count();
    // Keeps the shift below in range and the list to at most 2^19 sets.
    if (count >= 20) throw std::logic_error("too many boolean options to try every combination");
    for (unsigned bits = 0; bits < (1u << count); ++bits) sets.push_back(english_options_from_bits(bits));
    return sets;
}

EnglishAnalyzerOptions english_options(std::string_view settings) {
    EnglishAnalyzerOptions options;
    while (!settings.empty()) {
        const auto space = settings.find(' ');
        const std::string_view setting = settings.substr(0, space);
        // npos + 1 wraps to 0, so without this test the last setting would be read again forever.
        settings = space == std::string_view::npos ? std::string_view() : settings.substr(space + 1);
        if (setting.empty()) continue;
        const auto equals = setting.find('=');
        if (equals == std::string_view::npos) throw std::invalid_argument("not name=value: " + std::string(setting));
        set_english_analyzer_option(options, setting.substr(0, equals), setting.substr(equals + 1));
    }
    return options;
}

std::string describe(const EnglishAnalyzerOptions& options) {
    const EnglishAnalyzerOptions defaults;
    std::string text;
    for (const EnglishOptionField& field : english_analyzer_option_table()) {
        const std::string value = field.get(options);
        if (value == field.get(defaults)) continue;
        if (!text.empty()) text += ' ';
        text.append(field.name);
        text += '=';
        text += value;
    }
    return text.empty() ? "defaults" : text;
}

}  // namespace korvanta::testing
