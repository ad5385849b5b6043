// Feeds arbitrary bytes to the text primitives and the stemmer and checks what must hold
// whatever the input: ICU-path results are well-formed UTF-8, ASCII input stays ASCII of the
// expected shape, the token normalization equals its single steps run in turn, folding
// leaves no nonspacing mark, and stemming only shortens or rewrites ASCII bytes near the end.
#include <korvanta/detail/porter_stemmer.hpp>
#include <korvanta/detail/utf8_text.hpp>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace korvanta::detail;

// Aborts instead of using assert, so a failed condition still ends the run in a build that defines
// NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

// Empty text counts as ASCII. The cast matters where char is signed: byte 0xC3 would otherwise
// compare as negative and pass.
bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Well-formed UTF-8 as the Unicode standard defines it (no surrogates, nothing past U+10FFFF,
// shortest forms only).
bool is_well_formed_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // Bounds for the second byte only; later bytes always range over 0x80 to 0xBF. The special
        // leads narrow them: after 0xE0 a low of 0xA0 rules out overlong forms, after 0xED a high
        // of 0x9F rules out surrogates (ED A0 80 would be U+D800), and after 0xF4 a high of 0x8F
        // stops at U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Reached by stray continuation bytes, by 0xC0 and 0xC1, which could only start
            // overlong forms, and by 0xF5 and above.
            return false;
        }
        // Must precede the loop, which reads up to text[i + length - 1]; a sequence cut off by the
        // end of the text is ill-formed.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

bool has_nonspacing_mark(std::string_view text) {
    const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Steps by code point, so a surrogate pair is classified once as one character.
    for (int32_t i = 0; i < decoded.length(); i = decoded.moveIndex32(i, 1)) {
        if (u_charType(decoded.char32At(i)) == U_NON_SPACING_MARK) return true;
    }
    return false;
}

std::string non_ascii_bytes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) out += c;
    }
    return out;
}

void check_ascii_results(std::string_view text, const std::string& nfkc, const std::string& lower,
                         const std::string& folded, const std::string& stripped) {
    check(nfkc == text && folded == text);
    // Guards the indexing of lower in the loop below.
    check(lower.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        check(lower[i] == (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c));
    }
    // Either nothing was removed or exactly two bytes at the end, as when "cat's" (5 bytes)
    // becomes "cat" (3).
    check(stripped == text || (stripped.size() + 2 == text.size() && text.starts_with(stripped)));
}

void check_stem(std::string_view word) {
    const std::string stem = porter_stem(word);
    check(stem.size() <= word.size());
    // Rules remove or rewrite ASCII bytes only, and only near the end.
    check(non_ascii_bytes(stem) == non_ascii_bytes(word));
    // Only the last three bytes of the stem may differ from the word: a 7-byte stem must share its
    // first 4 bytes, and a stem of 3 bytes or fewer has no prefix to compare.
    const std::size_t unchanged = stem.size() > 3 ? stem.size() - 3 : 0;
    check(word.substr(0, unchanged) == std::string_view(stem).substr(0, unchanged));
    if (is_well_formed_utf8(word)) check(is_well_formed_utf8(stem));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string nfkc = normalize_nfkc_utf8(text);
    const std::string lower = lowercase_utf8(text);
    const std::string folded = ascii_fold_utf8(text);
    const std::string stripped = strip_english_possessive_suffix(text);

    if (is_ascii(text)) {
        check_ascii_results(text, nfkc, lower, folded, stripped);
    } else {
        check(is_well_formed_utf8(nfkc) && is_well_formed_utf8(lower) && is_well_formed_utf8(folded));
    }
    if (text.size() <= 1) check(stripped == text);
    check(!has_nonspacing_mark(folded));
    if (is_well_formed_utf8(text)) check(text.starts_with(stripped));

    check(normalize_english_token_utf8(text, false, false, false) == text);
    check(normalize_english_token_utf8(text, true, false, false) == nfkc);
    check(normalize_english_token_utf8(text, false, false, true) == lower);
    // NFKC has to come before lowercasing: U+1D400 has no lowercase mapping, but NFKC turns it
    // into "A", which then becomes "a".
    check(normalize_english_token_utf8(text, true, false, true) == lowercase_utf8(nfkc));
    const std::string token = normalize_english_token_utf8(text, true, true, true);
    check(is_ascii(text) || is_well_formed_utf8(token));
    // The per-character table and the in-place form give what ICU alone gives.
    for (int flags = 1; flags < 8; ++flags) {
        const bool with_nfkc = (flags & 4) != 0, possessive = (flags & 2) != 0, lowercase = (flags & 1) != 0;
        const std::string expected = normalize_english_token_utf8_icu(text, with_nfkc, possessive, lowercase);
        check(normalize_english_token_utf8(text, with_nfkc, possessive, lowercase) == expected);
        // A fresh copy for each combination, since the call overwrites its argument.
        std::string in_place(text);
        normalize_english_token_utf8_in_place(in_place, with_nfkc, possessive, lowercase);
        check(in_place == expected);
    }

    // The raw text may hold uppercase letters and ill-formed bytes, which the stemmer treats as
    // consonants, so the same limits apply to it as to the normalized forms.
    check_stem(text);
    check_stem(lower);
    check_stem(folded);
    return 0;
}
