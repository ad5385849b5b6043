#pragma once

// Removes tokens whose text equals a stop word byte for byte and carries their position
// increments over to the next kept token, so phrase distances survive. Matching does no
// normalization: normalize the set the way the tokens are normalized.

#include <korvanta/string_set.hpp>
#include <korvanta/token_filter.hpp>

namespace korvanta {

class StopFilter final : public TokenFilter {
public:
    explicit StopFilter(StringSet stop_words);

    const StringSet& stop_words() const noexcept { return stop_words_; }
    void apply(std::vector<Token>& tokens) const override;

private:
    StringSet stop_words_;
};

}  // namespace korvanta
