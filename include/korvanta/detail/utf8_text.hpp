#pragma once

// UTF-8 string functions over ICU. Every function returns a new string. Pure-ASCII input
// (no byte of 0x80 or above) takes a byte-wise path that never touches ICU and gives what
// the ICU path would; other input is decoded to UTF-16 (each ill-formed sequence becomes
// U+FFFD), handed to ICU and encoded back. Input that reaches ICU must be at most
// max_icu_input_bytes long (just under 2^31); longer input, or a result that grows too long for
// ICU, is rejected with std::invalid_argument.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta::detail {

// ICU counts string lengths in signed 32 bits, and one string holds at most 0x7FFFFFF5 UTF-16
// units including a terminating NUL. Decoding reserves one unit per byte plus that NUL, so
// longer text would come back from ICU as a bogus (empty) string.
inline constexpr std::size_t max_icu_input_bytes = 0x7FFFFFF4;

// Throws std::invalid_argument when text cannot be handed to ICU as one string.
void check_icu_input_length(std::string_view text);

// NFKC form. Throws std::runtime_error when ICU's normalizer fails.
std::string normalize_nfkc_utf8(std::string_view text);

// Full Unicode lowercase mapping of the root locale.
std::string lowercase_utf8(std::string_view text);

// Per-token English normalization: NFKC, then removal of a trailing 's / ’s / ＇s,
// then lowercasing, each when its flag is set. With every flag false the bytes are copied
// unchanged, ill-formed or not. Besides ASCII, a token whose every character normalizes alike
// in any context is done from a table of per-character results that ICU itself supplies;
// every other token goes through ICU.
std::string normalize_english_token_utf8(std::string_view text, bool nfkc, bool possessive,
                                         bool lowercase);

// What normalize_english_token_utf8 gives, left in the token's own buffer.
void normalize_english_token_utf8_in_place(std::string& text, bool nfkc, bool possessive,
                                           bool lowercase);

// The same steps through ICU alone, for any text with at least one flag set: the reference the
// table is checked against.
std::string normalize_english_token_utf8_icu(std::string_view text, bool nfkc, bool possessive,
                                             bool lowercase);

// Compatibility decomposition, removal of nonspacing marks of any script, Latin-to-ASCII,
// canonical composition. Throws std::runtime_error when the transliterator cannot be made.
std::string ascii_fold_utf8(std::string_view text);

// What ascii_fold_utf8 gives, left in the text's own buffer.
void ascii_fold_utf8_in_place(std::string& text);

// Removes a trailing apostrophe (U+0027, U+2019 or U+FF07) followed by s or S.
std::string strip_english_possessive_suffix(std::string_view text);

}  // namespace korvanta::detail
