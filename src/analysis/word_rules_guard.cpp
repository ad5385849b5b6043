/*
 * Compares the length and a hash of ICU's rule text with fixed values; on a mismatch the word
 * segmenter leaves all text to ICU.
 */
#include "analysis/word_rules_guard.hpp"

namespace korvanta::detail {
namespace {

// The root word rules of ICU 72 (getRules() of createWordInstance(Locale::getRoot())).
constexpr std::int32_t kSegmenterRulesLength = 2317;
constexpr std::uint64_t kSegmenterRulesHash = 0x89bbc8b2b543729aULL;

}  // namespace

std::uint64_t word_rules_hash(const icu::UnicodeString& rules) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::int32_t i = 0; i < rules.length(); ++i) {
        // Each 16-bit unit is mixed in whole, so hashing the same text byte by byte gives another
        // value.
        hash ^= rules.charAt(i);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool ascii_word_segmenter_matches_rules(const icu::UnicodeString& rules) noexcept {
    return rules.length() == kSegmenterRulesLength && word_rules_hash(rules) == kSegmenterRulesHash;
}

}  // namespace korvanta::detail
