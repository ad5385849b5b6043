#include <korvanta/stop_filter.hpp>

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
    std::uint64_t pending_increment = 0;
    std::int64_t running_position = -1;
    for (Token& token : tokens) {
        // A removed token's increment carries over to the next kept one, which keeps the
        // gap that phrase distances rely on.
        pending_increment += token.position_increment;
        if (stop_words_.contains(token.text)) {
            continue;
        }
        token.position_increment = pending_increment;
        // Same rule as recompute_positions, so a later recomputation agrees.
        running_position += static_cast<std::int64_t>(pending_increment);
        token.position = running_position > 0 ? static_cast<std::uint64_t>(running_position) : 0;
        kept.push_back(std::move(token));
        pending_increment = 0;
    }
    tokens = std::move(kept);
}

}  // namespace korvanta
