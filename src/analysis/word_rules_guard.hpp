#pragma once

// The ASCII word segmenter reproduces one set of ICU word break rules: those of ICU 72's
// root locale. Another ICU release (or locale data) may change them, so the segmenter is
// used only when the rules of the linked ICU are, character for character, the ones it was
// derived from. The check is a 64-bit hash of the rule text and its length.

#include <unicode/unistr.h>

#include <cstdint>

namespace korvanta::detail {

// FNV-1a over the UTF-16 code units of the rule text.
std::uint64_t word_rules_hash(const icu::UnicodeString& rules) noexcept;

// True when `rules` (RuleBasedBreakIterator::getRules() of a word iterator) are the rules
// the ASCII word segmenter was derived from.
bool ascii_word_segmenter_matches_rules(const icu::UnicodeString& rules) noexcept;

}  // namespace korvanta::detail
