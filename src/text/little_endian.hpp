#pragma once

// Bytes read as a number with the first byte lowest, whatever the machine's byte order: the
// word-at-a-time scans of text (flags, bytes, short keys) all count bytes from the low end.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace korvanta::detail {

// sizeof(Word) bytes from `bytes`, the first in the lowest byte.
template <typename Word>
Word load_little_endian(const void* bytes) {
    static_assert(std::is_same_v<Word, std::uint32_t> || std::is_same_v<Word, std::uint64_t>);
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof word == 8) {
            word = __builtin_bswap64(word);
        } else {
            word = __builtin_bswap32(word);
        }
    }
    return word;
}

}  // namespace korvanta::detail
