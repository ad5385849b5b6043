#include <korvanta/english_analyzer.hpp>

#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_normalization_filter.hpp>
#include <korvanta/porter_stem_filter.hpp>

#include "english_token_chain.hpp"
#include "text/reference_mode.hpp"

#include <utility>

namespace korvanta {

namespace {

// The caller's words are ignored, not merged, when the built-in list is chosen.
const StringSet& stop_word_source(const EnglishAnalyzerOptions& options) {
    static const StringSet no_words;
    if (!options.stop_filter) {
        return no_words;
    }
    return options.use_default_stop_words ? EnglishAnalyzer::default_stop_words()
                                          : options.stop_words;
}

EnglishNormalizationFilter normalization_of(const EnglishAnalyzerOptions& options) {
    return EnglishNormalizationFilter(
        EnglishNormalization{options.unicode_normalization, options.english_possessive, options.lowercase});
}

// One line per step, in the order the steps run. Stop and exclusion words match normalized
// texts before stemming and folding change them, so a word in both sets is gone before it
// could be marked; folding runs last, so it applies to stems and keywords alike.
std::vector<AnalysisStep> english_steps(const EnglishAnalyzerOptions& options,
                                        std::shared_ptr<const StopFilter> stop_filter,
                                        std::shared_ptr<const KeywordMarkerFilter> keyword_marker) {
    const auto normalization = std::make_shared<const EnglishNormalizationFilter>(normalization_of(options));
    const auto normalize_text = [normalization](std::string_view text) { return normalization->normalize_text(text); };

    std::vector<AnalysisStep> steps;
    steps.push_back({normalization, normalize_text});
    steps.push_back({std::move(stop_filter), {}});
    steps.push_back({std::move(keyword_marker), {}});
    if (options.stemming) steps.push_back({std::make_shared<const PorterStemFilter>(), {}});
    if (options.ascii_folding) steps.push_back({std::make_shared<const AsciiFoldingFilter>(), detail::ascii_fold_utf8});
    return steps;
}

}  // namespace

EnglishAnalyzer::EnglishAnalyzer() : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : tokenizer_(StandardTokenizer::default_max_token_length),
      stop_filter_(std::make_shared<const StopFilter>(
          normalization_of(options).normalize_words(stop_word_source(options)))),
      keyword_marker_(std::make_shared<const KeywordMarkerFilter>(
          normalization_of(options).normalize_words(options.stem_exclusion_set))),
      steps_(english_steps(options, stop_filter_, keyword_marker_)),
      token_chain_(std::make_shared<const detail::EnglishTokenChain>(
          detail::EnglishTokenSteps{options.unicode_normalization, options.lowercase, options.english_possessive,
                                    options.stemming, options.ascii_folding},
          stop_filter_->stop_words(), keyword_marker_->keywords())) {}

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
    keyword_marker_->apply(tokens);
}

// The pipeline's list hooks: the tokenizer, then the step list over the whole list, one step
// after another. This is the reference the fused pass below is equal to, and what analysis
// runs in reference mode (reference_mode.hpp).
std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
    return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
    apply_token_steps(steps_, tokens);
}

// The character filter is an exact copy, so the text itself yields the same tokens; the
// fused steps take them one at a time from the tokenizer, so no token list is made but the
// result, whose fields are the visited ones (the stop filter's increments and the positions
// recompute_positions gives).
std::vector<Token> EnglishAnalyzer::collect_tokens(std::string_view text) const {
    if (detail::reference_mode()) return Analyzer::collect_tokens(text);
    std::vector<Token> tokens;
    // As the tokenizer's list was: a fraction of the words of English text, a Token being large.
    tokens.reserve(text.size() / 16);
    token_chain_->visit_text(text, tokenizer_.max_token_length(), [&tokens](const TermView& term) {
        tokens.push_back(Token{std::string(term.text), term.start_offset, term.end_offset, term.position,
                               term.position_increment, term.keyword});
    });
    return tokens;
}

void EnglishAnalyzer::visit_terms(std::string_view text, TermVisitor visit) const {
    if (detail::reference_mode()) return Analyzer::visit_terms(text, visit);
    token_chain_->visit_text(text, tokenizer_.max_token_length(), visit);
}

std::vector<std::string> EnglishAnalyzer::collect_terms(std::string_view text) const {
    if (detail::reference_mode()) return Analyzer::collect_terms(text);
    std::vector<std::string> terms;
    // English prose keeps about one term per 10 bytes once stop words are gone; room for one
    // per 8 spares most texts every regrowth, and texts of shorter words regrow as usual.
    terms.reserve(text.size() / 8);
    token_chain_->visit_text(text, tokenizer_.max_token_length(),
                             [&terms](const TermView& term) { terms.emplace_back(term.text); });
    return terms;
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
    // Possessives, stop words and stemming act on tokens only, not on whole texts.
    return apply_whole_text_steps(steps_, text);
}

}  // namespace korvanta
