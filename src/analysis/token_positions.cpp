/*
 * Rebuilds positions from the increments alone, whatever they were before: increments 1, 1, 2 give
 * positions 0, 1, 3.
 */
#include <korvanta/token_positions.hpp>

#include <cstdint>

namespace korvanta {

void recompute_positions(std::vector<Token>& tokens) {
    std::int64_t running = -1;
    for (Token& token : tokens) {
        running += static_cast<std::int64_t>(token.position_increment);
        token.position = running > 0 ? static_cast<std::uint64_t>(running) : 0;
    }
}

}  // namespace korvanta
