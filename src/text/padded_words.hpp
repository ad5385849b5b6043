#pragma once

// Short byte strings (tokens, terms) as a few 64-bit words for hashing and comparing: the
// bytes in order, the first in the lowest byte of the first word, and zeros after them. The
// tables that remember short tokens and terms key their slots by these words, so one hash and
// one compare of a few words stand for loops over the bytes.

#include "text/little_endian.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanta::detail {

// Word `k` of the bytes zero-padded to a multiple of eight: bytes 8k to 8k + 7 with zeros for
// those past the end. A word the bytes fill is one load; the last, part-filled one is read in
// at most three loads that may overlap bytes read before (or-ing the same bytes in changes
// nothing) and never reach outside the bytes, so no call to memcpy for a token of a few
// bytes. Each word is a plain number, so callers build their keys in registers.
inline std::uint64_t padded_word(std::string_view bytes, std::size_t k) {
    const std::size_t size = bytes.size();
    const char* const data = bytes.data();
    const auto load = [data](std::size_t at, auto word) {
        return std::uint64_t{load_little_endian<decltype(word)>(data + at)};
    };
    if (size >= 8 * k + 8) return load(8 * k, std::uint64_t{});
    if (size <= 8 * k) return 0;
    const std::size_t own = size - 8 * k;  // 1 to 7
    if (size >= 8) return load(size - 8, std::uint64_t{}) >> (64 - 8 * own);
    if (size >= 4) return load(0, std::uint32_t{}) | load(size - 4, std::uint32_t{}) << (8 * (size - 4));
    const std::size_t middle = size / 2;
    return std::uint64_t{static_cast<unsigned char>(data[0])} |
           std::uint64_t{static_cast<unsigned char>(data[middle])} << (8 * middle) |
           std::uint64_t{static_cast<unsigned char>(data[size - 1])} << (8 * (size - 1));
}

}  // namespace korvanta::detail
