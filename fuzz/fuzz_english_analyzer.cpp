// Feeds arbitrary bytes to the English analyzer (default options, and with folding and a
// small maximum token length through the tokenizer) and checks the invariants that every
// analysis keeps: offsets inside the UTF-16 text, start offsets in order, positions equal
// to the clamped running sum of increments, and terms equal to the token texts.
#include <korvanta/english_analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::uint64_t utf16_units_upper_bound(std::string_view bytes) {
    // Every byte decodes to at most one UTF-16 unit, except 4-byte sequences (two units).
    return bytes.size();
}

void check_tokens(const std::vector<korvanta::Token>& tokens, std::string_view text) {
    std::int64_t running = -1;
    std::uint64_t previous_start = 0;
    for (const korvanta::Token& token : tokens) {
        running += static_cast<std::int64_t>(token.position_increment);
        const std::uint64_t expected_position = running > 0 ? static_cast<std::uint64_t>(running) : 0;
        if (token.start_offset > token.end_offset || token.end_offset > utf16_units_upper_bound(text) ||
            token.start_offset < previous_start || token.position != expected_position) {
            std::abort();
        }
        previous_start = token.start_offset;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvanta::EnglishAnalyzer analyzer;
    static const korvanta::EnglishAnalyzer folding_analyzer([] {
        korvanta::EnglishAnalyzerOptions options;
        options.ascii_folding = true;
        options.stem_exclusion_set = {"running"};
        return options;
    }());
    static const korvanta::StandardTokenizer short_tokenizer(3);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const korvanta::Analyzer* each : {static_cast<const korvanta::Analyzer*>(&analyzer),
                                            static_cast<const korvanta::Analyzer*>(&folding_analyzer)}) {
        const std::vector<korvanta::Token> tokens = each->analyze(text);
        check_tokens(tokens, text);
        const std::vector<std::string> terms = each->analyze_terms(text);
        if (terms.size() != tokens.size()) std::abort();
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (terms[i] != tokens[i].text) std::abort();
        }
        each->normalize(text);
    }
    const std::vector<korvanta::Token> pieces = short_tokenizer.tokenize(text);
    check_tokens(pieces, text);
    for (const korvanta::Token& piece : pieces) {
        if (piece.end_offset - piece.start_offset > 3 || piece.position_increment != 1) std::abort();
    }
    return 0;
}
