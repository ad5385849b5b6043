#include <korvanta/english_normalization_filter.hpp>

#include <korvanta/detail/utf8_text.hpp>

namespace korvanta {

void EnglishNormalizationFilter::apply(std::vector<Token>& tokens) const {
    for (Token& token : tokens) {
        token.text = normalize_token(token.text);
    }
}

std::string EnglishNormalizationFilter::normalize_token(std::string_view text) const {
    return detail::normalize_english_token_utf8(text, flags_.unicode_normalization, flags_.english_possessive,
                                                flags_.lowercase);
}

StringSet EnglishNormalizationFilter::normalize_words(const StringSet& words) const {
    StringSet normalized;
    normalized.reserve(words.size());
    for (const std::string& word : words) {
        normalized.insert(normalize_token(word));
    }
    return normalized;
}

std::string EnglishNormalizationFilter::normalize_text(std::string_view text) const {
    std::string normalized(text);
    if (flags_.unicode_normalization) {
        normalized = detail::normalize_nfkc_utf8(normalized);
    }
    if (flags_.lowercase) {
        normalized = detail::lowercase_utf8(normalized);
    }
    return normalized;
}

}  // namespace korvanta
