#pragma once

// Marks as keywords the tokens whose text equals one of its words byte for byte, so that
// later steps such as stemming leave them alone. Marking never clears a flag. Matching does
// no normalization: normalize the words the way the tokens are normalized.

#include <korvanta/string_set.hpp>
#include <korvanta/token_filter.hpp>

namespace korvanta {

class KeywordMarkerFilter final : public TokenFilter {
public:
    explicit KeywordMarkerFilter(StringSet keywords);

    const StringSet& keywords() const noexcept { return keywords_; }
    // Returns at once when there are no keywords.
    void apply(std::vector<Token>& tokens) const override;

private:
    StringSet keywords_;
};

}  // namespace korvanta
