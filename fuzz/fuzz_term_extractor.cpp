// The term extractor with its options taken from the input (minimum length, numeric terms,
// character policy, including a value that names no policy), over two analyzers. The
// extracted terms must be exactly the analyzer's terms that pass keep_term, in order, and
// every other form of extraction must agree with them.
#include "fuzz_checks.hpp"
#include "fuzz_input.hpp"

#include <korvanta/detail/icu_utf16.hpp>
#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_extractor.hpp>

#include <cstdint>
#include <string>
#include <vector>

using korvanta::fuzz::check;
using korvanta::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvanta::EnglishAnalyzer english;
    static const korvanta::EnglishAnalyzer unstemmed([] {
        korvanta::EnglishAnalyzerOptions options;
        options.stemming = false;
        options.stop_filter = false;
        options.ascii_folding = true;
        return options;
    }());

    FuzzInput input(data, size);
    const std::uint8_t settings = input.byte();
    korvanta::TermExtractionOptions options;
    options.min_term_length = 1 + (settings & 0x7);
    options.keep_numeric_terms = FuzzInput::flag(settings, 3);
    options.character_policy = static_cast<korvanta::TermCharacterPolicy>((settings >> 4) & 0x3);
    const korvanta::Analyzer& analyzer = FuzzInput::flag(settings, 6) ? unstemmed : english;
    const std::string_view text = input.rest();

    const korvanta::TermExtractor extractor(analyzer, options);
    std::vector<std::string> expected;
    for (std::string& term : analyzer.analyze_terms(text)) {
        if (extractor.keep_term(term)) expected.push_back(std::move(term));
    }
    const std::vector<std::string> terms = extractor.extract(text);
    check(terms == expected);
    check(extractor.extract(analyzer.analyze(text)) == expected);

    std::string joined;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += terms[i];
        // A kept term has at least min_term_length code points.
        const auto code_points = korvanta::detail::decode_utf8_for_icu(terms[i]).countChar32();
        check(static_cast<std::uint64_t>(code_points) >= options.min_term_length);
    }
    check(extractor.extract_joined(text, ", ") == joined);
    const std::optional<std::string> first = extractor.extract_one(text);
    check(first.has_value() == !terms.empty() && (!first || *first == terms.front()));
    return 0;
}
