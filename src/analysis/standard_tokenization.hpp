#pragma once

// StandardTokenizer's work with the segmentation path chosen by the caller, so that tests
// and fuzz targets can compare the ASCII path with ICU alone. StandardTokenizer::tokenize
// is standard_tokenize(text, maximum, {}).
//
// The tokens are made one at a time and handed to a TokenSink as each is finished, in one
// reused buffer, so a caller that consumes them on the way (the English analyzer) builds no
// token list; standard_tokenize is the sink that collects them.

#include "analysis/word_segmenter.hpp"
#include <korvanta/token.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::detail {

// Receives the tokens in text order. The n-th token (from 0) has position n and increment 1.
class TokenSink {
public:
    virtual ~TokenSink() = default;
    // text holds the token's UTF-8 text in the tokenizer's buffer, which is reused for the
    // next token: the sink may rewrite it or move from it. Offsets count UTF-16 code units.
    virtual void take(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) = 0;
};

// max_token_length must not be 0. Throws std::invalid_argument for text of 2^31 bytes or
// more and std::runtime_error when ICU's word break iterator cannot be made; a sink's
// exception passes through.
void stream_standard_tokens(std::string_view text, std::uint64_t max_token_length,
                            const WordSegmentationOptions& options, TokenSink& sink);

// The streamed tokens as a list.
std::vector<Token> standard_tokenize(std::string_view text, std::uint64_t max_token_length,
                                     const WordSegmentationOptions& options);

}  // namespace korvanta::detail
