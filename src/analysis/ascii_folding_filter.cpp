#include <korvanta/ascii_folding_filter.hpp>

#include "analysis/fold_step.hpp"

namespace korvanta {

// The fold step (fold_step.hpp) over a list: keywords are folded too, and a text that folds to
// nothing stays as an empty token.
void AsciiFoldingFilter::apply(std::vector<Token>& tokens) const {
    const detail::FoldStep step(true);
    for (Token& token : tokens) step.token(token.text, token.keyword);
}

}  // namespace korvanta
