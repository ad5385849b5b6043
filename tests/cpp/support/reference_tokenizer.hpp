#pragma once

// The standard tokenizer as it was written before tokens were streamed: the word segments
// collected into a token list, over-long tokens cut in a second pass over the list. Kept
// as the reference the streamed tokens are compared with.

#include "analysis/word_segmenter.hpp"
#include <korvanta/token.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// What detail::standard_tokenize gives, made the list way; max_token_length must not be 0.
std::vector<Token> reference_standard_tokenize(std::string_view text, std::uint64_t max_token_length,
                                               const detail::WordSegmentationOptions& options);

}  // namespace korvanta::testing
