#pragma once

// UTF-8 of single code points for tests that build text character by character. ICU encodes it,
// so the tests do not lean on the library's own UTF-8 code.

#include <unicode/unistr.h>

#include <string>

namespace korvanta::testing {

// The UTF-8 form of code_point, a Unicode scalar value.
inline std::string utf8_of(char32_t code_point) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(code_point)).toUTF8String(out);
    return out;
}

}  // namespace korvanta::testing
