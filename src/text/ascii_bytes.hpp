#pragma once

// Byte-wise helpers for ASCII text, the one place that says what "ASCII" means here (no byte of
// 0x80 or above) and how the English per-token normalization acts on it. Every text primitive
// and step that has an ASCII fast form uses these, so the fast forms cannot drift apart.

#include <cstddef>
#include <string_view>

namespace korvanta::detail {

// True when no byte is 0x80 or above; one pass without a branch per byte.
inline bool is_ascii(std::string_view text) noexcept {
    unsigned char high = 0;
    for (const char c : text) high |= static_cast<unsigned char>(c);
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
