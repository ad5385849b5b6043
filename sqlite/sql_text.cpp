#include "sql_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace korvanta::sqlite {

std::string utf8_with_escapes(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t at = 0;
    while (at < length) {
        const std::int64_t start = at;
        UChar32 c = 0;
        // ICU's checked decoder refuses what a strict decoder refuses (overlong forms,
        // surrogates, past U+10FFFF, cut sequences), consuming one maximal bad subsequence.
        U8_NEXT(data, at, length, c);
        if (c > 0) {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            continue;
        }
        for (std::int64_t i = start; i < at; ++i) {
            out += "\\x";
            out += hex[data[i] >> 4];
            out += hex[data[i] & 15];
        }
    }
    return out;
}

}  // namespace korvanta::sqlite
