#pragma once

// StandardTokenizer's work with the segmentation path chosen by the caller, so that tests
// and fuzz targets can compare the ASCII path with ICU alone. StandardTokenizer::tokenize
// is standard_tokenize(text, maximum, {}).

#include <korvanta/detail/word_segmenter.hpp>
#include <korvanta/token.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvanta::detail {

// max_token_length must not be 0. Throws std::invalid_argument for text of 2^31 bytes or
// more and std::runtime_error when ICU's word break iterator cannot be made.
std::vector<Token> standard_tokenize(std::string_view text, std::uint64_t max_token_length,
                                     const WordSegmentationOptions& options);

}  // namespace korvanta::detail
