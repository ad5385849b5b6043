#pragma once

// Conversions between UTF-8 text and ICU's UTF-16 strings with the checks ICU leaves to its
// caller. ICU reports a string it could not make (too long, or no memory) only by leaving it
// "bogus", which reads as empty; these functions turn that into an exception, so a failed
// conversion can never pass for an empty text.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace korvanta::detail {

// Each ill-formed subsequence becomes U+FFFD. Throws std::invalid_argument (the length guard
// of check_icu_input_length) when text is too long for one ICU string, std::bad_alloc when
// ICU could not allocate it.
icu::UnicodeString decode_utf8_for_icu(std::string_view text);

// Throws std::invalid_argument when an ICU operation left its result bogus: the result grew
// past what one ICU string can hold (or memory ran out while it grew).
void check_icu_result(const icu::UnicodeString& result);

// Appends the UTF-8 form of text (unpaired surrogates become U+FFFD) to out. Throws
// std::invalid_argument when text is bogus or its UTF-8 form could not be made.
void append_icu_as_utf8(const icu::UnicodeString& text, std::string& out);

}  // namespace korvanta::detail
