#pragma once

// Short terms as a few words, for the tables that share one str per distinct term: plain C++,
// so that the batch threads can hash their terms while the calling thread makes the lists.

#include "text/padded_words.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanta::python {

// A term of 2 to 23 bytes as three words: its bytes in order, zeros after them, and its size
// in the last byte. Two terms are equal exactly when their words are, so a term costs a hash
// and a compare of three words, not loops over its bytes.
class ShortTermWords {
public:
    static constexpr std::size_t max_size = 23;

    ShortTermWords() = default;
    // size from 2 to max_size.
    ShortTermWords(const char* bytes, std::size_t size) {
        const std::string_view term(bytes, size);
        words_ = {detail::padded_word(term, 0), detail::padded_word(term, 1),
                  detail::padded_word(term, 2) | std::uint64_t{size} << 56};
    }

    // Whether a term of this size has words.
    static bool fits(std::size_t size) { return size >= 2 && size <= max_size; }

    // The hash of a term that fits, 0 for others; the same as ShortTermWords(term).hash().
    static std::uint64_t hash_of(std::string_view term) {
        return fits(term.size()) ? ShortTermWords(term.data(), term.size()).hash() : 0;
    }

    // Well mixed in its high bits.
    std::uint64_t hash() const {
        const std::uint64_t h = words_[0] ^ (words_[1] * 0x9E3779B97F4A7C15ULL) ^ (words_[2] * 0xC2B2AE3D27D4EB4FULL);
        return (h ^ (h >> 29)) * 0xFF51AFD7ED558CCDULL;
    }

    // Compares without a call to memcmp.
    bool operator==(const ShortTermWords& other) const {
        return ((words_[0] ^ other.words_[0]) | (words_[1] ^ other.words_[1]) | (words_[2] ^ other.words_[2])) == 0;
    }

private:
    std::array<std::uint64_t, 3> words_{};
};

}  // namespace korvanta::python
