#include <korvanta/porter_stem_filter.hpp>

#include <korvanta/detail/porter_stemmer.hpp>

namespace korvanta {

void PorterStemFilter::apply(std::vector<Token>& tokens) const {
    for (Token& token : tokens) {
        // Keyword tokens were protected on purpose (stem exclusions): leave them exactly.
        if (!token.keyword) {
            token.text = detail::porter_stem(token.text);
        }
    }
}

}  // namespace korvanta
