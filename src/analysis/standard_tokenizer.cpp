/*
 * Collects the standard tokens of a text into a list, by running the shared assembler with a sink
 * that appends each finished token to a vector. StandardTokenizer itself holds just the maximum
 * length and refuses zero wherever it is set, so tokenize passes it on unchecked.
 */
#include <korvanta/standard_tokenizer.hpp>

#include "token_assembler.hpp"

#include "analysis/standard_tokenization.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvanta {
namespace {

constexpr char kZeroMaximumMessage[] =
    "standard tokenizer max token length must be greater than zero";

class TokenListSink final : public detail::TokenSink {
public:
    explicit TokenListSink(std::vector<Token>& tokens) : tokens_(tokens) {}

    void take(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) override {
        // The text is copied, so the tokenizer's buffer keeps its capacity for the next token. The
        // size is read before the push: the third token gets position 2.
        tokens_.push_back(Token{text, start_offset, end_offset, tokens_.size(), 1, false});
    }

private:
    std::vector<Token>& tokens_;
};

}  // namespace

namespace detail {

void stream_standard_tokens(std::string_view text, std::uint64_t max_token_length,
                            const WordSegmentationOptions& options, TokenSink& sink) {
    // TokenSink has no take_view, so here the assembler copies even one-segment tokens into its
    // buffer and calls take.
    stream_tokens(text, max_token_length, options, sink);
}

std::vector<Token> standard_tokenize(std::string_view text, std::uint64_t max_token_length,
                                     const WordSegmentationOptions& options) {
    std::vector<Token> tokens;
    // English text has a word for every six bytes or so; starting at a fraction of that
    // skips the many small early regrowths without holding much for texts of few words.
    tokens.reserve(text.size() / 16);
    TokenListSink sink(tokens);
    stream_standard_tokens(text, max_token_length, options, sink);
    return tokens;
}

}  // namespace detail

StandardTokenizer::StandardTokenizer(std::uint64_t max_token_length)
    : max_token_length_(max_token_length) {
    // With a maximum of zero the assembler's cutting loop would never advance.
    if (max_token_length == 0) {
        throw std::invalid_argument(kZeroMaximumMessage);
    }
}

void StandardTokenizer::set_max_token_length(std::uint64_t max_token_length) {
    // Checked before the assignment, so a refused value leaves the old maximum in force.
    if (max_token_length == 0) {
        throw std::invalid_argument(kZeroMaximumMessage);
    }
    max_token_length_ = max_token_length;
}

std::vector<Token> StandardTokenizer::tokenize(std::string_view text) const {
    return detail::standard_tokenize(text, max_token_length_, {});
}

}  // namespace korvanta
