/*
 * Flags tokens whose text is in the keyword set. Nothing is normalized here, so both must already
 * be in the same form.
 */
#include <korvanta/keyword_marker_filter.hpp>

#include <utility>

namespace korvanta {

KeywordMarkerFilter::KeywordMarkerFilter(StringSet keywords) : keywords_(std::move(keywords)) {}

void KeywordMarkerFilter::apply(std::vector<Token>& tokens) const {
    if (keywords_.empty()) {
        return;
    }
    for (Token& token : tokens) {
        if (keywords_.contains(token.text)) {
            token.keyword = true;
        }
    }
}

}  // namespace korvanta
