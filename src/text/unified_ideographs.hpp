#pragma once

// Tokens made only of CJK unified ideographs, the bulk of Chinese and much of Japanese text.
// Every character of U+4E00 to U+9FFF has no decomposition, no case and no ASCII form, and is
// three bytes in UTF-8 none of which is ASCII, so the English steps leave such a token as it
// is unless a stop or exclusion word matches it (english_step.hpp).

#include <cstddef>
#include <string_view>

namespace korvanta::detail {

// Whether the bytes are one or more characters of U+4E00 (E4 B8 80) to U+9FFF (E9 BF BF) in
// UTF-8 and nothing else.
inline bool is_unified_ideograph_run(std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size == 0 || size % 3 != 0) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < size; i += 3) {
        const unsigned lead = data[i];
        const unsigned second = data[i + 1];
        if (lead < 0xE4 || lead > 0xE9 || (second & 0xC0u) != 0x80 || (data[i + 2] & 0xC0u) != 0x80 ||
            (lead == 0xE4 && second < 0xB8)) {
            return false;
        }
    }
    return true;
}

// Whether any of the words is such a run.
template <typename Words>
bool has_ideograph_run(const Words& words) {
    for (const auto& word : words) {
        if (is_unified_ideograph_run(word)) return true;
    }
    return false;
}

}  // namespace korvanta::detail
