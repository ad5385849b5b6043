#include <korvanta/english_analyzer.hpp>

#include <korvanta/detail/utf8_text.hpp>

#include "english_token_chain.hpp"

#include <utility>

namespace korvanta {

namespace {

// Stop and exclusion words get exactly the normalization that tokens get, so a word
// written in any case or compatibility form the flags fold together still matches.
// Words that normalize alike collapse into one entry.
StringSet normalized_words(const StringSet& words, bool nfkc, bool possessive, bool lowercase) {
    StringSet normalized;
    normalized.reserve(words.size());
    for (const std::string& word : words) {
        normalized.insert(detail::normalize_english_token_utf8(word, nfkc, possessive, lowercase));
    }
    return normalized;
}

// The caller's words are ignored, not merged, when the built-in list is chosen.
const StringSet& stop_word_source(const EnglishAnalyzerOptions& options) {
    static const StringSet no_words;
    if (!options.stop_filter) {
        return no_words;
    }
    return options.use_default_stop_words ? EnglishAnalyzer::default_stop_words()
                                          : options.stop_words;
}

}  // namespace

EnglishAnalyzer::EnglishAnalyzer() : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      english_possessive_(options.english_possessive),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      tokenizer_(StandardTokenizer::default_max_token_length),
      stop_filter_(normalized_words(stop_word_source(options), options.unicode_normalization,
                                    options.english_possessive, options.lowercase)),
      stem_exclusions_(normalized_words(options.stem_exclusion_set, options.unicode_normalization,
                                        options.english_possessive, options.lowercase)),
      token_chain_(std::make_shared<const detail::EnglishTokenChain>(
          detail::EnglishTokenSteps{unicode_normalization_, lowercase_, english_possessive_, stemming_,
                                    ascii_folding_},
          stop_filter_.stop_words(), stem_exclusions_)) {}

const StringSet& EnglishAnalyzer::default_stop_words() {
    // A function-local static: built once under the language's thread-safe initialization,
    // racing first callers wait for it, and it lives to process exit.
    static const StringSet words{
        "a",    "an",    "and",  "are",  "as",    "at",   "be",   "but",  "by",
        "for",  "if",    "in",   "into", "is",    "it",   "no",   "not",  "of",
        "on",   "or",    "such", "that", "the",   "their", "then", "there", "these",
        "they", "this",  "to",   "was",  "will",  "with",
    };
    return words;
}

void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
    if (stem_exclusions_.empty()) {
        return;
    }
    for (Token& token : tokens) {
        if (stem_exclusions_.contains(token.text)) {
            token.keyword = true;
        }
    }
}

std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
    return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
    // Normalization, stop words, keyword marking, stemming and folding, in that order for
    // each token, in one pass (english_token_chain.hpp says why that equals running the
    // steps one after the other over the list). Stop and exclusion words therefore match
    // normalized texts before stemming and folding change them, a word in both sets is gone
    // before it could be marked, and folding applies to stems and keywords alike.
    token_chain_->apply(tokens);
}

void EnglishAnalyzer::visit_terms(std::string_view text, TermVisitor visit) const {
    // The character filter is an exact copy, so the text itself yields the same tokens.
    std::vector<Token> tokens = create_tokens(text);
    token_chain_->visit(tokens, visit);
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
    // Possessives, stop words and stemming act on tokens only, not on whole texts.
    std::string normalized(text);
    if (unicode_normalization_) {
        normalized = detail::normalize_nfkc_utf8(normalized);
    }
    if (lowercase_) {
        normalized = detail::lowercase_utf8(normalized);
    }
    if (ascii_folding_) {
        normalized = detail::ascii_fold_utf8(normalized);
    }
    return normalized;
}

}  // namespace korvanta
