// Feeds arbitrary bytes to the English analyzer (default options, and with folding and a
// small maximum token length through the tokenizer) and checks the invariants that every
// analysis keeps: offsets inside the UTF-16 text, start offsets in order, positions equal
// to the clamped running sum of increments, and terms equal to the token texts.
#include <korvanta/english_analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include "support/token_invariants.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The fuzzer keeps the input that made it abort; the message says what broke.
void check(const std::string& violation) {
    if (violation.empty()) return;
    std::fprintf(stderr, "%s\n", violation.c_str());
    std::abort();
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
        check(korvanta::testing::analysis_violation(*each, text, each->analyze(text)));
        each->normalize(text);
    }
    const std::vector<korvanta::Token> pieces = short_tokenizer.tokenize(text);
    check(korvanta::testing::token_invariant_violation(pieces, text));
    for (const korvanta::Token& piece : pieces) {
        if (piece.end_offset - piece.start_offset > 3 || piece.position_increment != 1) std::abort();
    }
    return 0;
}
