#include <korvanta/ascii_folding_filter.hpp>

#include <korvanta/detail/utf8_text.hpp>

namespace korvanta {

void AsciiFoldingFilter::apply(std::vector<Token>& tokens) const {
    // Keywords are folded too: they escape stemming only, and an unfolded keyword could
    // never match a folded query term. A text that folds to nothing stays as an empty token.
    for (Token& token : tokens) {
        token.text = detail::ascii_fold_utf8(token.text);
    }
}

}  // namespace korvanta
