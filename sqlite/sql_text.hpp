#pragma once

// Text the extension hands back to SQL (error messages, refusal reasons), which can carry
// bytes from the caller: a rule path, a tokenizer argument given as a blob. SQLite takes a
// function's text result as UTF-8 and an error message as a C string, so such bytes are
// shown the way the Python module shows them in messages: every byte that is not part of
// well-formed UTF-8, and every NUL (which would end the message there), as a \xNN escape.

#include <string>
#include <string_view>

namespace korvanta::sqlite {

std::string utf8_with_escapes(std::string_view bytes);

}  // namespace korvanta::sqlite
