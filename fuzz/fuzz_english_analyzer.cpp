// The English analyzer under option combinations taken from the input: one settings byte
// for the seven switches, one for the number of stop words and stem exclusions (read as
// the next lines), and the rest as text. Every analysis must keep the token invariants and
// agree with its other forms (terms, first term, joined string, term visitor); normalize
// and a tokenizer with a small maximum token length must hold up on the same text. Analysis
// and normalize must also give exactly what reference mode (no fast path, table or cache)
// gives.
#include "fuzz_checks.hpp"
#include "fuzz_input.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include "text/reference_mode.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using korvanta::fuzz::check;
using korvanta::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t switches = input.byte();
    const std::uint8_t counts = input.byte();
    korvanta::EnglishAnalyzerOptions options;
    options.unicode_normalization = FuzzInput::flag(switches, 0);
    options.lowercase = FuzzInput::flag(switches, 1);
    options.english_possessive = FuzzInput::flag(switches, 2);
    options.stop_filter = FuzzInput::flag(switches, 3);
    options.stemming = FuzzInput::flag(switches, 4);
    options.ascii_folding = FuzzInput::flag(switches, 5);
    options.use_default_stop_words = FuzzInput::flag(switches, 6);
    for (const std::string& word : input.lines(counts & 0x7)) options.stop_words.insert(word);
    for (const std::string& word : input.lines((counts >> 3) & 0x7)) options.stem_exclusion_set.insert(word);
    const std::string_view text = input.rest();

    const korvanta::EnglishAnalyzer analyzer(options);
    korvanta::fuzz::check_analysis(analyzer, text);
    const std::vector<korvanta::Token> tokens = analyzer.analyze(text);
    const std::string normalized = analyzer.normalize(text);
    {
        const korvanta::detail::ReferenceModeOverride reference(true);
        check(analyzer.analyze(text) == tokens);
        check(analyzer.normalize(text) == normalized);
    }

    const std::uint64_t maximum = 1 + (counts >> 6);
    const korvanta::StandardTokenizer short_tokenizer(maximum);
    const std::vector<korvanta::Token> pieces = short_tokenizer.tokenize(text);
    check(korvanta::testing::token_invariant_violation(pieces, text));
    for (const korvanta::Token& piece : pieces) {
        check(piece.end_offset - piece.start_offset <= maximum && piece.position_increment == 1);
    }
    return 0;
}
