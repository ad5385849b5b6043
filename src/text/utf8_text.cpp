#include <korvanta/detail/utf8_text.hpp>

#include "text/english_token_table.hpp"
#include <korvanta/detail/icu_utf16.hpp>

#include "text/ascii_bytes.hpp"
#include "text/fast_paths.hpp"
#include "text/sorted_decomposition.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace korvanta::detail {
namespace {

// ASCII text takes the byte-wise paths below, unless ascii_text is off, when ICU sees it too.
bool takes_ascii_path(std::string_view text) { return fast_path_on(FastPath::ascii_text) && is_ascii(text); }

void lowercase_ascii_in_place(std::string& text) { detail::lowercase_ascii_in_place(text.data(), text.size()); }

icu::UnicodeString decode(std::string_view text) { return decode_utf8_for_icu(text); }

std::string encode(const icu::UnicodeString& text) {
    std::string result;
    // Every UTF-16 unit takes at least one byte, so this is the least the result can need.
    result.reserve(static_cast<std::size_t>(text.length()));
    append_icu_as_utf8(text, result);
    return result;
}

// The instance is ICU's own, kept by ICU for the life of the process; it is never released here.
const icu::Normalizer2& nfkc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
    if (U_FAILURE(status) || normalizer == nullptr) {
        throw std::runtime_error("failed to load ICU NFKC normalizer");
    }
    return *normalizer;
}

icu::UnicodeString decode_nfkc(std::string_view text) {
    const icu::Normalizer2& normalizer = nfkc_instance();
    icu::UnicodeString decoded = decode(text);
    // ICU orders a run of marks one move at a time (quadratic in the run's length); NFKD by
    // sorting gives the same order in n log n, and NFKC of a text's NFKD is the text's NFKC.
    // With sorted_decomposition off the ordering is left to ICU.
    if (fast_path_on(FastPath::sorted_decomposition) && has_long_nonstarter_run(decoded, kLongestMarkRunForIcu)) decoded = nfkd_by_stable_sort(decoded);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer.normalize(decoded, status);
    if (U_FAILURE(status)) throw std::runtime_error("failed to normalize UTF-8 text with ICU");
    return normalized;
}

bool is_possessive_apostrophe(UChar32 c) { return c == 0x0027 || c == 0x2019 || c == 0xFF07; }

// char32At on either half of a surrogate pair yields the whole code point, so a supplementary
// character at the end can never pass for an apostrophe or an s.
void strip_possessive_in_place(icu::UnicodeString& text) {
    const int32_t length = text.length();
    if (length < 2) return;
    const UChar32 last = text.char32At(length - 1);
    const UChar32 before_last = text.char32At(length - 2);
    if ((last == 'S' || last == 's') && is_possessive_apostrophe(before_last)) {
        text.truncate(length - 2);
    }
}

}  // namespace

void check_icu_input_length(std::string_view text) {
    if (text.size() > max_icu_input_bytes) {
        throw std::invalid_argument("text of 2147483637 bytes or more cannot be processed");
    }
}

std::string normalize_nfkc_utf8(std::string_view text) {
    // ASCII is invariant under NFKC.
    if (takes_ascii_path(text)) return std::string(text);
    return encode(decode_nfkc(text));
}

std::string lowercase_utf8(std::string_view text) {
    if (takes_ascii_path(text)) {
        std::string result(text);
        lowercase_ascii_in_place(result);
        return result;
    }
    icu::UnicodeString working = decode(text);
    working.toLower(icu::Locale::getRoot());
    return encode(working);
}

std::string normalize_english_token_utf8(std::string_view text, bool nfkc, bool possessive,
                                         bool lowercase) {
    // With nothing to do the bytes pass through as they are, ill-formed or not.
    if (!nfkc && !possessive && !lowercase) return std::string(text);
    if (text.empty()) return std::string();

    if (takes_ascii_path(text)) {
        std::string result(text);
        result.resize(normalize_english_ascii_in_place(result.data(), result.size(), possessive, lowercase));
        return result;
    }

    if (!fast_path_on(FastPath::normalization_table)) {
        return normalize_english_token_utf8_icu(text, nfkc, possessive, lowercase);
    }
    std::string result;
    result.reserve(text.size());
    if (normalize_english_token_by_table(text, nfkc, possessive, lowercase, result)) return result;
    return normalize_english_token_utf8_icu(text, nfkc, possessive, lowercase);
}

void normalize_english_token_utf8_in_place(std::string& text, bool nfkc, bool possessive,
                                           bool lowercase) {
    // The result is built apart (it can be longer than the token) and copied back into the
    // token's own buffer, which usually has room: no allocation per token.
    if (!nfkc && !possessive && !lowercase) return;
    if (!fast_path_on(FastPath::normalization_table)) {
        text = normalize_english_token_utf8_icu(text, nfkc, possessive, lowercase);
        return;
    }
    thread_local std::string result;
    result.clear();
    if (normalize_english_token_by_table(text, nfkc, possessive, lowercase, result)) {
        text.assign(result);
    } else {
        text = normalize_english_token_utf8_icu(text, nfkc, possessive, lowercase);
    }
}

std::string normalize_english_token_utf8_icu(std::string_view text, bool nfkc, bool possessive,
                                             bool lowercase) {
    // The possessive test runs after NFKC (which turns U+FF07 and fullwidth s into ASCII) and
    // before lowercasing (so it has to accept S as well as s).
    icu::UnicodeString working = nfkc ? decode_nfkc(text) : decode(text);
    if (possessive) strip_possessive_in_place(working);
    if (lowercase) working.toLower(icu::Locale::getRoot());
    return encode(working);
}

std::string strip_english_possessive_suffix(std::string_view text) {
    if (text.size() <= 1) return std::string(text);
    if (takes_ascii_path(text)) {
        return std::string(ends_with_ascii_possessive(text) ? text.substr(0, text.size() - 2) : text);
    }

    icu::UnicodeString working = decode(text);
    // A single UTF-16 unit cannot hold a suffix; the input goes back as given, not re-encoded.
    if (working.length() < 2) return std::string(text);
    strip_possessive_in_place(working);
    return encode(working);
}

}  // namespace korvanta::detail
