#pragma once

// What ASCII folding does to each character of the Basic Multilingual Plane that folds the
// same whatever its neighbours, so that a text made only of such characters (and ASCII) is
// folded character by character without ICU, with exactly the transliterator's result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::detail {

struct FoldTable {
    // Per code point below 0x10000: kNeedsIcu, kUnchanged, or kFirstReplacement + i for
    // replacements[i] (the character's ASCII folding).
    static constexpr std::uint16_t kNeedsIcu = 0;
    static constexpr std::uint16_t kUnchanged = 1;
    static constexpr std::uint16_t kFirstReplacement = 2;

    std::vector<std::uint16_t> entries;
    std::vector<std::string> replacements;
};

// Built once per process, on first use, with the calling thread's folding transliterator.
const FoldTable& fold_table();

// Appends the folding of text to out and returns true when every character is ASCII or in
// the table; otherwise returns false, and out may hold part of the result (the caller
// truncates it). Ill-formed UTF-8 returns false.
bool fold_by_table(std::string_view text, std::string& out);

}  // namespace korvanta::detail
