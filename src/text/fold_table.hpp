#pragma once

// What ASCII folding does to each character of the Basic Multilingual Plane that folds the
// same whatever its neighbours, so that a text made only of such characters (and ASCII) is
// folded character by character without ICU, with exactly the transliterator's result.
// Each thread fills its own table as it meets characters (no lock, and no start-up cost for
// characters a thread never sees); it lives until the thread ends.

#include <string>
#include <string_view>

namespace korvanta::detail {

// Appends the folding of text to out and returns true when every character is ASCII or folds
// alike in any context; otherwise returns false, and out may hold part of the result (the
// caller truncates it). Ill-formed UTF-8 and supplementary characters return false.
bool fold_by_table(std::string_view text, std::string& out);

}  // namespace korvanta::detail
