#pragma once

// The first English step: NFKC, removal of a trailing possessive 's and lowercasing, each when
// its flag is set. The stop and keyword steps normalize their words with word() so that they
// match tokens written in any form the flags fold together.

#include <korvanta/analysis_step.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_normalization_filter.hpp>

#include "analysis/english_step.hpp"
#include "text/ascii_bytes.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace korvanta::detail {

class NormalizeStep {
public:
    explicit NormalizeStep(EnglishNormalization flags) : flags_(flags) {}

    const EnglishNormalization& flags() const noexcept { return flags_; }
    bool on() const noexcept { return true; }

    // A stop or exclusion word as a token would be normalized.
    std::string word(std::string_view text) const {
        return normalize_english_token_utf8(text, flags_.unicode_normalization, flags_.english_possessive,
                                            flags_.lowercase);
    }

    bool token(std::string& text, bool& /*keyword*/) const {
        normalize_english_token_utf8_in_place(text, flags_.unicode_normalization, flags_.english_possessive,
                                              flags_.lowercase);
        return true;
    }

    // NFKC and lowercasing leave these ideographs alone, and the possessive is an ASCII ending.
    bool keeps_ideographs() const noexcept { return true; }

    bool ascii(AsciiToken& token) const {
        token.size = normalize_english_ascii_in_place(token.bytes, token.size, flags_.english_possessive,
                                                      flags_.lowercase && token.has_upper);
        return true;
    }

    // Possessives only mean something at the end of a token, so whole texts keep them.
    void whole_text(std::string& text) const {
        if (flags_.unicode_normalization) text = normalize_nfkc_utf8(text);
        if (flags_.lowercase) text = lowercase_utf8(text);
    }

    AnalysisStep analysis_step() const {
        const NormalizeStep self = *this;
        return {std::make_shared<const EnglishNormalizationFilter>(flags_),
                [self](std::string_view text) {
                    std::string out(text);
                    self.whole_text(out);
                    return out;
                }};
    }

private:
    EnglishNormalization flags_;
};

}  // namespace korvanta::detail
