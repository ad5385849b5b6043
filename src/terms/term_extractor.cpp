#include <korvanta/term_extractor.hpp>

#include <korvanta/detail/icu_utf16.hpp>

#include "text/ascii_bytes.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace korvanta {

namespace {

// Walks the code points of a decoded term; a surrogate pair is one code point.
template <typename Predicate>
bool every_code_point(const icu::UnicodeString& term, Predicate predicate) {
    const std::int32_t length = term.length();
    std::int32_t index = 0;
    while (index < length) {
        const UChar32 code_point = term.char32At(index);
        if (!predicate(code_point)) {
            return false;
        }
        index += U16_LENGTH(code_point);
    }
    return true;
}

bool is_ascii_letter(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

TermExtractor::TermExtractor(const Analyzer& analyzer, TermExtractionOptions options)
    : analyzer_(analyzer), options_(options) {
    if (options_.min_term_length == 0) {
        throw std::invalid_argument("term extractor min_term_length must be greater than zero");
    }
}

std::vector<std::string> TermExtractor::extract(std::string_view text) const {
    std::vector<std::string> terms;
    for_each_term(text, [&](const TermView& term) { terms.emplace_back(term.text); });
    return terms;
}

void TermExtractor::for_each_term(std::string_view text, TermVisitor visit) const {
    // The visitor sees the texts of analyze(text) in order, so filtering them here keeps
    // exactly the terms that filtering the token list keeps.
    analyzer_.for_each_term(text, [&](const TermView& term) {
        if (keep_term(term.text)) {
            visit(term);
        }
    });
}

std::vector<std::string> TermExtractor::extract(const std::vector<Token>& tokens) const {
    std::vector<std::string> terms;
    terms.reserve(tokens.size());
    for (const Token& token : tokens) {
        if (keep_term(token.text)) {
            terms.push_back(token.text);
        }
    }
    return terms;
}

std::optional<std::string> TermExtractor::extract_one(std::string_view text) const {
    std::optional<std::string> first;
    for_each_term(text, [&](const TermView& term) {
        if (!first) {
            first.emplace(term.text);
        }
    });
    return first;
}

std::optional<std::string> TermExtractor::extract_one(const std::vector<Token>& tokens) const {
    for (const Token& token : tokens) {
        if (keep_term(token.text)) {
            return token.text;
        }
    }
    return std::nullopt;
}

std::string TermExtractor::extract_joined(std::string_view text, std::string_view separator) const {
    std::string joined;
    bool first = true;
    for_each_term(text, [&](const TermView& term) {
        if (!first) {
            joined += separator;
        }
        joined += term.text;
        first = false;
    });
    return joined;
}

bool TermExtractor::keep_term(std::string_view term) const {
    // At the default options every term of at least one byte passes: a non-empty term decodes
    // to at least one code point (an ill-formed byte to U+FFFD), and no other test applies.
    if (options_.min_term_length == 1 && options_.keep_numeric_terms &&
        options_.character_policy == TermCharacterPolicy::ANY) {
        return !term.empty();
    }
    // Pure ASCII decodes one byte to one code point, and among ASCII code points the decimal
    // digits (Nd) are exactly 0-9 and the letters exactly A-Z and a-z, so bytes answer
    // every test as the decoded text would.
    if (detail::is_ascii(term)) {
        if (term.size() < options_.min_term_length) {
            return false;
        }
        if (!options_.keep_numeric_terms &&
            std::all_of(term.begin(), term.end(), [](char byte) { return byte >= '0' && byte <= '9'; })) {
            return false;
        }
        if (options_.character_policy == TermCharacterPolicy::ASCII_ALPHABETIC ||
            options_.character_policy == TermCharacterPolicy::ALPHABETIC) {
            return std::all_of(term.begin(), term.end(), is_ascii_letter);
        }
        return true;
    }
    // Lengths count code points, so ill-formed bytes count as the U+FFFD ICU makes of them.
    // One decoding serves the length, digit and letter tests alike.
    const icu::UnicodeString decoded = detail::decode_utf8_for_icu(term);
    const auto code_points = static_cast<std::uint64_t>(decoded.countChar32());
    // min_term_length is at least 1, so the empty term always stops here.
    if (code_points < options_.min_term_length) {
        return false;
    }

    // Decimal digits of any script (general category Nd); "1.5" or "½" are not all digits.
    if (!options_.keep_numeric_terms &&
        every_code_point(decoded, [](UChar32 c) { return u_isdigit(c) != 0; })) {
        return false;
    }

    switch (options_.character_policy) {
        case TermCharacterPolicy::ASCII_ALPHABETIC:
            // Bytes suffice: any byte of a multi-byte sequence is not an ASCII letter.
            for (const char byte : term) {
                if (!is_ascii_letter(byte)) {
                    return false;
                }
            }
            return true;
        case TermCharacterPolicy::ALPHABETIC:
            // Letters are Lu, Ll, Lt, Lm and Lo; combining marks and punctuation fail.
            return every_code_point(decoded, [](UChar32 c) { return u_isalpha(c) != 0; });
        case TermCharacterPolicy::ANY:
            break;
    }
    // ANY, and any other value cast into the enumeration, keeps the term.
    return true;
}

std::string to_string(TermCharacterPolicy policy) {
    switch (policy) {
        case TermCharacterPolicy::ANY: return "ANY";
        case TermCharacterPolicy::ALPHABETIC: return "ALPHABETIC";
        case TermCharacterPolicy::ASCII_ALPHABETIC: return "ASCII_ALPHABETIC";
    }
    return "TermCharacterPolicy(" + std::to_string(static_cast<std::int32_t>(policy)) + ")";
}

}  // namespace korvanta
