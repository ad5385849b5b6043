/*
 * Checks that return the first fault found as text, or an empty string. analysis_violation checks
 * the tokens on their own first, then runs the analyzer again through three other operations and
 * compares each result with them. The tokens must therefore come from that same analyzer and text.
 */
#include "support/token_invariants.hpp"

#include <korvanta/detail/join_terms.hpp>

#include <unicode/unistr.h>

#include <cstddef>

namespace korvanta::testing {

std::uint64_t utf16_length(std::string_view utf8) {
    // ICU's own decoding, so ill-formed input counts the U+FFFD units the tokenizer sees.
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // Units, not bytes or characters: "é" is two bytes and counts 1, an emoji of four bytes counts
    // 2.
    return static_cast<std::uint64_t>(decoded.length());
}

std::string token_invariant_violation(const std::vector<Token>& tokens, std::string_view source) {
    const std::uint64_t length = utf16_length(source);
    // Starting at -1 puts a first increment of 1 at position 0; increments 1, 2, 1 expect
    // positions 0, 2, 3.
    std::int64_t running = -1;
    std::uint64_t previous_start = 0;
    for (const Token& token : tokens) {
        const std::string at = " at " + to_string(token);
        if (token.start_offset > token.end_offset) return "start after end" + at;
        if (token.end_offset > length) {
            return "end beyond the text's " + std::to_string(length) + " UTF-16 units" + at;
        }
        // Equal starts pass, so tokens may overlap.
        if (token.start_offset < previous_start) return "start before the previous start" + at;
        previous_start = token.start_offset;
        running += static_cast<std::int64_t>(token.position_increment);
        // Only the expected value is clamped, not the sum: increments 0, 1 expect positions 0, 0.
        const std::uint64_t expected = running > 0 ? static_cast<std::uint64_t>(running) : 0;
        if (token.position != expected) {
            return "position is not " + std::to_string(expected) + at;
        }
    }
    return {};
}

std::string analysis_violation(const Analyzer& analyzer, std::string_view text,
                               const std::vector<Token>& tokens) {
    std::string violation = token_invariant_violation(tokens, text);
    if (!violation.empty()) return violation;
    std::vector<std::string> texts;
    texts.reserve(tokens.size());
    for (const Token& token : tokens) texts.push_back(token.text);
    if (analyzer.analyze_terms(text) != texts) return "analyze_terms differs from the token texts";
    const std::optional<std::string> first = analyzer.analyze_term(text);
    // With no tokens the result must be nullopt, which is not equal to an optional holding an
    // empty string.
    if (first != (texts.empty() ? std::nullopt : std::optional<std::string>(texts.front()))) {
        return "analyze_term differs from the first token text";
    }
    if (analyzer.analyze_to_string(text, "|") != detail::join_terms(texts, "|")) {
        return "analyze_to_string differs from the joined token texts";
    }
    return {};
}

}  // namespace korvanta::testing
