#pragma once

// The stop filter's position bookkeeping, for a list (StopFilter) and for a stream of tokens
// (the fused runner) alike: a dropped token's increment passes to the next kept one, which
// keeps the gap that phrase distances rely on, and positions follow recompute_positions' rule
// (the running sum of increments from -1, clamped at 0), so a later recomputation agrees.

#include <cstdint>

namespace korvanta::detail {

class PositionCarry {
public:
    struct Kept {
        std::uint64_t increment = 0;
        std::uint64_t position = 0;
    };

    void drop(std::uint64_t increment) noexcept { pending_ += increment; }

    Kept keep(std::uint64_t increment) noexcept {
        const std::uint64_t carried = pending_ + increment;
        pending_ = 0;
        running_ += static_cast<std::int64_t>(carried);
        return {carried, running_ > 0 ? static_cast<std::uint64_t>(running_) : 0};
    }

private:
    std::uint64_t pending_ = 0;
    std::int64_t running_ = -1;
};

}  // namespace korvanta::detail
