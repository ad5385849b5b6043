// The English analyzer under option combinations taken from the input: one settings byte
// for the boolean options (bit i the i-th boolean of the option table), one for the number of
// words of each word-set option (three bits each, read as the next lines and set through the
// table's text form, so commas separate words), and the rest as text. Every analysis must keep the token invariants and
// agree with its other forms (terms, first term, joined string, term visitor); normalize
// and a tokenizer with a small maximum token length must hold up on the same text. Analysis
// and normalize must also give exactly what reference mode (no fast path, table or cache)
// gives.
#include "fuzz_checks.hpp"
#include "fuzz_input.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/option_table.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include "text/fast_paths.hpp"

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
    unsigned boolean = 0;
    unsigned word_set = 0;
    for (const korvanta::EnglishOptionField& field : korvanta::english_analyzer_option_table()) {
        if (field.type == korvanta::OptionType::BOOLEAN) {
            field.set(options, FuzzInput::flag(switches, boolean++ % 8) ? "1" : "0");
        } else if (field.type == korvanta::OptionType::WORD_SET) {
            std::string words;
            for (const std::string& word : input.lines((counts >> (3 * (word_set++ % 2))) & 0x7)) words += word + ",";
            field.set(options, words);
        }
    }
    const std::string_view text = input.rest();

    const korvanta::EnglishAnalyzer analyzer(options);
    korvanta::fuzz::check_analysis(analyzer, text);
    const std::vector<korvanta::Token> tokens = analyzer.analyze(text);
    const std::string normalized = analyzer.normalize(text);
    {
        const korvanta::detail::FastPathOverride reference(korvanta::detail::all_fast_paths);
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
