/*
 * Turns text into tokens, terms, a joined string or visitor calls. Character filters run first,
 * then token creation, token filters and position numbering; the term functions and the visitor
 * all start from that token list. Normalization takes a shorter path that creates no tokens.
 */
#include <korvanta/analyzer.hpp>

#include <korvanta/detail/join_terms.hpp>
#include <korvanta/token_positions.hpp>

#include <cstdint>
#include <utility>

namespace korvanta {

std::vector<Token> Analyzer::analyze(std::string_view text) const {
    return collect_tokens(text);
}

std::vector<Token> Analyzer::collect_tokens(std::string_view text) const {
    std::vector<Token> tokens;
    {
        // The filtered text dies here: no token refers to it.
        const std::string filtered = apply_char_filters(text);
        tokens = create_tokens(filtered);
    }
    apply_token_filters(tokens);
    // Must come after the filters, so that positions describe the list they leave.
    recompute_positions(tokens);
    return tokens;
}

std::vector<std::string> Analyzer::analyze_terms(std::string_view text) const {
    return collect_terms(text);
}

std::optional<std::string> Analyzer::analyze_term(std::string_view text) const {
    std::vector<std::string> terms = collect_terms(text);
    // Text that yields no terms gives nullopt, and front() needs a non-empty vector; terms after
    // the first are dropped.
    if (terms.empty()) {
        return std::nullopt;
    }
    return std::move(terms.front());
}

std::vector<std::string> Analyzer::collect_terms(std::string_view text) const {
    std::vector<Token> tokens = analyze(text);
    std::vector<std::string> terms;
    terms.reserve(tokens.size());
    for (Token& token : tokens) {
        terms.push_back(std::move(token.text));
    }
    return terms;
}

std::string Analyzer::analyze_to_string(std::string_view text, std::string_view separator) const {
    return detail::join_terms(analyze_terms(text), separator);
}

std::string Analyzer::normalize(std::string_view text) const {
    return normalize_text(apply_char_filters(text));
}

void Analyzer::for_each_term(std::string_view text, TermVisitor visit) const {
    visit_terms(text, visit);
}

void Analyzer::visit_terms(std::string_view text, TermVisitor visit) const {
    // The token list lives until the loop ends, so each token is still alive while its visit runs.
    for (const Token& token : analyze(text)) {
        visit(TermView{token.text, token.start_offset, token.end_offset, token.position,
                       token.position_increment, token.keyword});
    }
}

void Analyzer::recompute_positions(std::vector<Token>& tokens) {
    // The qualified name selects the namespace function; unqualified, this member would call
    // itself without end.
    korvanta::recompute_positions(tokens);
}

// Here the text passes through unchanged, as an owned copy.
std::string Analyzer::apply_char_filters(std::string_view text) const {
    return std::string(text);
}

}  // namespace korvanta
