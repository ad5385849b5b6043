#include <korvanta/english_analyzer.hpp>

#include "english_token_chain.hpp"
#include "text/fast_paths.hpp"

#include <utility>

namespace korvanta {

EnglishAnalyzer::EnglishAnalyzer() : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : tokenizer_(StandardTokenizer::default_max_token_length),
      token_chain_(std::make_shared<const detail::EnglishTokenChain>(detail::english_step_list(options))),
      steps_(token_chain_->steps().analysis_steps()) {}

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
    token_chain_->steps().get<detail::KeywordStep>().mark(tokens);
}

// The pipeline's list hooks: the tokenizer, then the step list over the whole list, one step
// after another. This is the reference the fused pass below is equal to, and what analysis
// runs when the fused_runner fast path is off (text/fast_paths.hpp).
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
    if (!detail::fast_path_on(detail::FastPath::fused_runner)) return Analyzer::collect_tokens(text);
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
    if (!detail::fast_path_on(detail::FastPath::fused_runner)) return Analyzer::visit_terms(text, visit);
    token_chain_->visit_text(text, tokenizer_.max_token_length(), visit);
}

std::vector<std::string> EnglishAnalyzer::collect_terms(std::string_view text) const {
    if (!detail::fast_path_on(detail::FastPath::fused_runner)) return Analyzer::collect_terms(text);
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
    return token_chain_->steps().run_whole_text(text);
}

}  // namespace korvanta
