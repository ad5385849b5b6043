#pragma once

// The word lookup as it was before short words were packed into 64-bit keys, kept as the
// "before" of bench_word_steps.
//
// A fixed set of words looked up by a view of bytes, for the per-token stop-word and
// keyword tests: no std::string is made or hashed per token. Most tokens are no stop word
// and are turned away by their length or first byte before any hashing. Open addressing with linear
// probing over a table at most a quarter full, a multiplicative hash of every byte (words
// are short), and a length test before the byte comparison. Membership is exact byte
// equality, as with the hash set it is built from.

#include <korvanta/stop_filter.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

class ReferenceWordLookup {
public:
    ReferenceWordLookup() = default;
    explicit ReferenceWordLookup(const StringSet& words);

    bool empty() const noexcept { return count_ == 0; }
    bool contains(std::string_view word) const noexcept;

private:
    static std::uint64_t hash(std::string_view word) noexcept;

    // Bit n set when some word has n bytes (n capped at 63); the first bytes of the words.
    std::uint64_t lengths_ = 0;
    std::uint64_t first_bytes_[4] = {0, 0, 0, 0};
    std::vector<std::string> slots_;
    std::vector<unsigned char> used_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace korvanta::testing
