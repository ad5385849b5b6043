#pragma once

// Byte-wise helpers for ASCII text, the one place that says what "ASCII" means here (no byte of
// 0x80 or above) and how the English per-token normalization acts on it. Every text primitive
// and step that has an ASCII fast form uses these, so the fast forms cannot drift apart.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvanta::detail {

// True when no byte is 0x80 or above: 64 bytes a step where SSE2 is at hand (whole texts stop
// at the first block with a high bit), then the rest without a branch per byte (tokens).
inline bool is_ascii(std::string_view text) noexcept {
    std::size_t at = 0;
#if defined(__SSE2__)
    for (; at + 64 <= text.size(); at += 64) {
        const auto load = [&](std::size_t part) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + part));
        };
        const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#endif
    unsigned char high = 0;
    for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
    return high < 0x80;
}

// Only A to Z change: the root-locale lowercase mapping of every other ASCII byte is itself.
inline void lowercase_ascii_in_place(char* bytes, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + ('a' - 'A'));
    }
}

inline bool ends_with_ascii_possessive(std::string_view text) noexcept {
    const std::size_t size = text.size();
    return size >= 2 && (text[size - 1] == 's' || text[size - 1] == 'S') && text[size - 2] == '\'';
}

// normalize_english_token_utf8 on an ASCII token in word[0, size), written over it; returns the
// new size. NFKC changes no ASCII character, and the only apostrophe ASCII has is U+0027.
inline std::size_t normalize_english_ascii_in_place(char* word, std::size_t size, bool possessive,
                                                    bool lowercase) noexcept {
    if (possessive && ends_with_ascii_possessive(std::string_view(word, size))) size -= 2;
    if (lowercase) lowercase_ascii_in_place(word, size);
    return size;
}

}  // namespace korvanta::detail
