#pragma once

// The arguments of the "korvanta" tokenizer, as written after its name in an FTS5 table's
// tokenize option: pairs of an analyzer option's name and its value
// ("ascii_folding 1 stemming 0"). Booleans take 1/0 (or true/false, on/off); word sets take
// comma-separated words ("stop_words 'a,an,the'").

#include <korvanta/english_analyzer.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {

// The options the arguments set, starting from the defaults. Throws std::invalid_argument
// whose message names the refused argument and says why (an argument holding a NUL byte,
// which FTS5 could never pass, is refused as such).
EnglishAnalyzerOptions analyzer_options_from_arguments(const std::vector<std::string>& arguments);

// The words of an argument list written as one text, split the way FTS5 splits a tokenize
// option: barewords and single-quoted strings (a doubled quote standing for itself), a bareword
// ending at a space or a quote. Every list FTS5 accepts gives the same words here; beyond that,
// "...", `...` and [...] quote too, and any byte but whitespace or a quote goes in a bareword.
// A leading "korvanta" (the tokenizer's name) is dropped. Throws std::invalid_argument for an
// unterminated quote.
std::vector<std::string> split_tokenizer_arguments(std::string_view text);

}  // namespace korvanta::sqlite
