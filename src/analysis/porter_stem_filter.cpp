#include <korvanta/porter_stem_filter.hpp>

#include "analysis/stem_step.hpp"

namespace korvanta {

// The stem step (stem_step.hpp) over a list. Keyword tokens were protected on purpose (stem
// exclusions): the step leaves them exactly as they are.
void PorterStemFilter::apply(std::vector<Token>& tokens) const {
    const detail::StemStep step(true);
    for (Token& token : tokens) step.token(token.text, token.keyword);
}

}  // namespace korvanta
