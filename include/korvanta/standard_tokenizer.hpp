#pragma once

// Word tokenizer over ICU's root-locale word break rules. Keeps word segments (ICU rule
// status 100 and up) except those made only of underscores, rejoins words split by a single
// ASCII colon when both sides hold an ASCII letter ("foo:bar"), and cuts words longer than
// the maximum into pieces. Offsets count UTF-16 code units. Input must be shorter than 2^31
// bytes, since ICU indexes with signed 32-bit counts; longer input is rejected.

#include <korvanta/tokenizer.hpp>

#include <cstdint>

namespace korvanta {

class StandardTokenizer final : public Tokenizer {
public:
    static constexpr std::uint64_t default_max_token_length = 255;

    // Throws std::invalid_argument for 0. Maximums of 2^31 and more mean "no limit":
    // no token of an accepted text can be that long.
    explicit StandardTokenizer(std::uint64_t max_token_length = default_max_token_length);

    std::uint64_t max_token_length() const noexcept { return max_token_length_; }
    // Throws std::invalid_argument for 0 and keeps the previous maximum.
    void set_max_token_length(std::uint64_t max_token_length);

    std::vector<Token> tokenize(std::string_view text) const override;

private:
    std::uint64_t max_token_length_;
};

}  // namespace korvanta
