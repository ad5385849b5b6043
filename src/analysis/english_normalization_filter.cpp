/*
 * Builds a normalize step from flags_ on each call and hands it a token list, one word, a word set
 * or a whole text. The list is rewritten in place, while the other forms return new values. Only
 * whole texts keep a trailing possessive, whatever the flags say.
 */
#include <korvanta/english_normalization_filter.hpp>

#include "analysis/normalize_step.hpp"

namespace korvanta {

// A thin adapter over the normalize step (normalize_step.hpp), which holds every form of it.

void EnglishNormalizationFilter::apply(std::vector<Token>& tokens) const {
    const detail::NormalizeStep step(flags_);
    for (Token& token : tokens) step.token(token.text, token.keyword);
}

std::string EnglishNormalizationFilter::normalize_token(std::string_view text) const {
    return detail::NormalizeStep(flags_).word(text);
}

StringSet EnglishNormalizationFilter::normalize_words(const StringSet& words) const {
    const detail::NormalizeStep step(flags_);
    StringSet normalized;
    normalized.reserve(words.size());
    // Words that normalize alike merge here, so the result can be smaller than the input.
    for (const std::string& word : words) normalized.insert(step.word(word));
    return normalized;
}

std::string EnglishNormalizationFilter::normalize_text(std::string_view text) const {
    std::string normalized(text);
    detail::NormalizeStep(flags_).whole_text(normalized);
    return normalized;
}

}  // namespace korvanta
