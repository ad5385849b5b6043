/*
 * Rebuilds a token list from the terms passed to a visitor, in the order of the calls.
 */
#include "support/visited_tokens.hpp"

#include <korvanta/term_visitor.hpp>

#include <string>

namespace korvanta::testing {

std::vector<Token> visited_tokens(const Analyzer& analyzer, std::string_view text) {
    std::vector<Token> tokens;
    analyzer.for_each_term(text, [&](const TermView& term) {
        // Copies the text, so the tokens do not depend on the view afterwards.
        tokens.push_back(Token{std::string(term.text), term.start_offset, term.end_offset, term.position,
                               term.position_increment, term.keyword});
    });
    return tokens;
}

}  // namespace korvanta::testing
