#pragma once

// The English analyzer's first token step: NFKC normalization, removal of a trailing
// possessive 's and lowercasing of each token's text, each when its flag is set. Stop and
// exclusion words go through the same normalization, so that they match tokens written in
// any form the flags fold together. On whole texts the step normalizes and lowercases but
// keeps possessives, which only mean something at the end of a token.

#include <korvanta/string_set.hpp>
#include <korvanta/token_filter.hpp>

#include <string>
#include <string_view>

namespace korvanta {

struct EnglishNormalization {
    bool unicode_normalization = true;
    bool english_possessive = true;
    bool lowercase = true;

    bool operator==(const EnglishNormalization&) const = default;
};

class EnglishNormalizationFilter final : public TokenFilter {
public:
    explicit EnglishNormalizationFilter(EnglishNormalization flags) : flags_(flags) {}

    const EnglishNormalization& flags() const noexcept { return flags_; }

    // With every flag false each text is copied unchanged.
    void apply(std::vector<Token>& tokens) const override;
    // One token text as apply would leave it.
    std::string normalize_token(std::string_view text) const;
    // Every word normalized as a token; words that normalize alike collapse into one entry.
    StringSet normalize_words(const StringSet& words) const;
    // The whole-text form: NFKC, then lowercasing, each when its flag is set.
    std::string normalize_text(std::string_view text) const;

private:
    EnglishNormalization flags_;
};

}  // namespace korvanta
