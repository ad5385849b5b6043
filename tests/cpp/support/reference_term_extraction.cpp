/*
 * Filters an analyzer's tokens down to the terms that the options allow. reference_extract
 * analyzes the whole text first, then puts each token's text through reference_keep_term; kept
 * texts stay in token order, repeats included. The filter tests length, then digits, then the
 * character policy, and the first failure drops the term.
 */
#include "support/reference_term_extraction.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace korvanta::testing {
namespace {

// Steps by one or two UTF-16 units, so a surrogate pair is tested once, as one character. An empty
// term satisfies any predicate.
template <typename Predicate>
bool every_code_point(const icu::UnicodeString& term, Predicate predicate) {
    for (std::int32_t index = 0; index < term.length();) {
        const UChar32 code_point = term.char32At(index);
        if (!predicate(code_point)) return false;
        index += U16_LENGTH(code_point);
    }
    return true;
}

}  // namespace

bool reference_keep_term(const TermExtractionOptions& options, std::string_view term) {
    // ICU's own decoding: each ill-formed sequence becomes one U+FFFD.
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(term.data(), static_cast<std::int32_t>(term.size())));
    // Length is counted in code points: U+1F600 is four bytes and two UTF-16 units but counts as
    // 1.
    if (static_cast<std::uint64_t>(decoded.countChar32()) < options.min_term_length) return false;
    // Only terms made wholly of digits go: "42" is dropped, while "3.14" passes because of its
    // point.
    if (!options.keep_numeric_terms && every_code_point(decoded, [](UChar32 c) { return u_isdigit(c) != 0; })) {
        return false;
    }
    switch (options.character_policy) {
        case TermCharacterPolicy::ASCII_ALPHABETIC:
            // Raw bytes suffice here, since every byte of a multi-byte character is 0x80 or above
            // and fails both ranges.
            for (const char byte : term) {
                if (!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))) return false;
            }
            return true;
        case TermCharacterPolicy::ALPHABETIC:
            return every_code_point(decoded, [](UChar32 c) { return u_isalpha(c) != 0; });
        case TermCharacterPolicy::ANY:
            break;
    }
    return true;
}

std::vector<std::string> reference_extract(const Analyzer& analyzer, const TermExtractionOptions& options,
                                           std::string_view text) {
    std::vector<std::string> terms;
    for (const Token& token : analyzer.analyze(text)) {
        if (reference_keep_term(options, token.text)) terms.push_back(token.text);
    }
    return terms;
}

}  // namespace korvanta::testing
