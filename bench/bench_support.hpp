#pragma once

// Shared by the benchmarks: an FNV-1a hash of what a run produced, so that a faster run
// can be shown to have produced the same output.

#include <cstdint>
#include <string_view>

namespace korvanta::bench {

struct OutputHash {
    std::uint64_t value = 1469598103934665603ULL;

    // Hashes the bytes and then a terminator, so ["ab"] and ["a", "b"] hash apart.
    void add(std::string_view bytes) {
        for (const char c : bytes) value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        value = (value ^ 0xFFu) * 1099511628211ULL;
    }
};

}  // namespace korvanta::bench
