#pragma once

// Per-token English normalization (NFKC, then removal of a trailing 's / ’s / ＇s, then
// root-locale lowercasing) without ICU, for tokens made of ASCII and characters of the Basic
// Multilingual Plane whose treatment does not depend on their neighbours. Each such
// character's result is taken once from ICU itself and kept in a table shared by all threads
// (filled block by block, 256 characters at a time, as characters are met; it lives for the
// life of the process). The token's result is then the concatenation of its characters'
// results, with the possessive step deciding on the last two characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta::detail {

// Tokens up to this length go to the table: far below the point where any result could grow
// too long for ICU (no character's result is longer than 18 UTF-16 units), so the table never
// has to reproduce ICU's length errors.
inline constexpr std::size_t max_table_token_bytes = std::size_t{1} << 20;

// Appends the normalization of text to out and returns true when every character is ASCII or
// in the table for these flags; otherwise returns false, and out may hold part of the result
// (the caller discards it). Ill-formed UTF-8 and supplementary characters return false, and so
// does text longer than max_table_token_bytes.
bool normalize_english_token_by_table(std::string_view text, bool nfkc, bool possessive,
                                      bool lowercase, std::string& out);

}  // namespace korvanta::detail
