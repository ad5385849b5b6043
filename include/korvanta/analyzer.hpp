#pragma once

// The analysis pipeline: a fixed order of character filtering, tokenization, token
// filtering and position bookkeeping. A concrete analyzer fills the four hooks; callers
// use only the public operations. An analyzer that can make the same results in fewer
// passes overrides the hooks behind them too (collect_tokens, visit_terms, collect_terms).

#include <korvanta/term_visitor.hpp>
#include <korvanta/token.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

class Analyzer {
public:
    virtual ~Analyzer() = default;

    // Tokens of the text after every hook ran, positions recomputed from the increments.
    std::vector<Token> analyze(std::string_view text) const;
    // The token texts of analyze(text), in token order.
    std::vector<std::string> analyze_terms(std::string_view text) const;
    // The first token's text, or no value when the text yields no token.
    std::optional<std::string> analyze_term(std::string_view text) const;
    // The terms joined by the separator; empty when there are none.
    std::string analyze_to_string(std::string_view text, std::string_view separator) const;
    // The whole text normalized without tokenizing (spaces and punctuation kept).
    std::string normalize(std::string_view text) const;
    // Calls visit once per token of analyze(text), in order, with the token's final fields,
    // without building a list where the analyzer can avoid it.
    void for_each_term(std::string_view text, TermVisitor visit) const;

    // Sets each position to the running sum of increments (starting at -1), clamped at 0;
    // the same as the free recompute_positions of token_positions.hpp.
    static void recompute_positions(std::vector<Token>& tokens);

protected:
    // Character-level filtering of the whole text; the base copies it unchanged.
    virtual std::string apply_char_filters(std::string_view text) const;
    virtual std::vector<Token> create_tokens(std::string_view text) const = 0;
    virtual void apply_token_filters(std::vector<Token>& tokens) const = 0;
    virtual std::string normalize_text(std::string_view text) const = 0;
    // Behind analyze; the base runs the four hooks above in their order over a token list.
    virtual std::vector<Token> collect_tokens(std::string_view text) const;
    // Behind for_each_term; the base runs analyze and visits its tokens. An analyzer that can
    // produce the same terms without a token list overrides it.
    virtual void visit_terms(std::string_view text, TermVisitor visit) const;
    // Behind analyze_terms and analyze_term; the base runs analyze and moves out the texts. An
    // analyzer that can produce the same terms without a token list overrides it.
    virtual std::vector<std::string> collect_terms(std::string_view text) const;
};

}  // namespace korvanta
