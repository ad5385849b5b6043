#include <korvanta/stop_filter.hpp>

#include "analysis/position_carry.hpp"

#include <cstdint>
#include <utility>

namespace korvanta {

StopFilter::StopFilter(StringSet stop_words) : stop_words_(std::move(stop_words)) {}

void StopFilter::apply(std::vector<Token>& tokens) const {
    // Nothing can match: leave the list exactly as it came, increments and positions
    // included, and allocate nothing.
    if (stop_words_.empty()) {
        return;
    }

    // The one allocation happens before any token is touched, and moving tokens into the
    // reserved list cannot throw, so a failure leaves the incoming list intact.
    std::vector<Token> kept;
    kept.reserve(tokens.size());
    detail::PositionCarry positions;
    for (Token& token : tokens) {
        if (stop_words_.contains(token.text)) {
            positions.drop(token.position_increment);
            continue;
        }
        const detail::PositionCarry::Kept carried = positions.keep(token.position_increment);
        token.position_increment = carried.increment;
        token.position = carried.position;
        kept.push_back(std::move(token));
    }
    tokens = std::move(kept);
}

}  // namespace korvanta
