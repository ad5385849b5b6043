#pragma once

// Compatibility decomposition (NFKD) that puts marks in canonical order by sorting, for text
// with long runs of combining marks.
//
// ICU's normalizers put each mark in canonical order by moving it back past the marks of a
// higher combining class before it, one place at a time, so a run of n marks whose classes
// alternate (say acute, grave-below, acute, ...) costs n * n / 4 moves: a few hundred
// kilobytes of such "mark soup", with no base letter to end the run, take seconds. Here each
// character is decomposed on its own and each run of characters of a non-zero combining
// class is sorted stably by class, which is what canonical ordering is defined as, in
// n log n time.

#include <unicode/unistr.h>

#include <cstddef>

namespace korvanta::detail {

// Runs of marks up to this long cost ICU's normalizers a bounded time per mark; longer ones
// are worth decomposing by sorting first.
inline constexpr std::size_t kLongestMarkRunForIcu = 32;

// True when text holds more than longest code points in a row that ICU's NFKD normalizer
// sees no boundary before (characters whose decomposition starts with a mark of non-zero
// combining class): where ICU's reordering can cost more than linear time.
bool has_long_nonstarter_run(const icu::UnicodeString& text, std::size_t longest);

// NFKD of text, exactly as icu::Normalizer2::getNFKDInstance() gives it.
icu::UnicodeString nfkd_by_stable_sort(const icu::UnicodeString& text);

}  // namespace korvanta::detail
