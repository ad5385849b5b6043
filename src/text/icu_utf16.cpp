#include <korvanta/detail/icu_utf16.hpp>

#include <korvanta/detail/utf8_text.hpp>

#include <unicode/bytestream.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace korvanta::detail {

icu::UnicodeString decode_utf8_for_icu(std::string_view text) {
    check_icu_input_length(text);
    icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The length fits, so only the allocation can have failed.
    if (decoded.isBogus()) throw std::bad_alloc();
    return decoded;
}

void check_icu_result(const icu::UnicodeString& result) {
    if (result.isBogus()) throw std::invalid_argument("text grows too long to be processed");
}

void append_icu_as_utf8(const icu::UnicodeString& text, std::string& out) {
    check_icu_result(text);
    const std::size_t before = out.size();
    icu::StringByteSink<std::string> sink(&out);
    text.toUTF8(sink);
    // toUTF8 appends all or nothing, and nothing only when the UTF-8 form did not fit a
    // 32-bit length (or memory ran out); a non-empty string always has a non-empty form.
    if (out.size() == before && !text.isEmpty()) {
        throw std::invalid_argument("text grows too long to be processed");
    }
}

}  // namespace korvanta::detail
