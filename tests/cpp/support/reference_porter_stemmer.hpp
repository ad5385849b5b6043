#pragma once

// The Porter stemmer as it was before the buffer-based rewrite, kept unchanged as the oracle
// of the differential test and as the "before" of the stemming benchmark: a direct reading
// of the rules, one ends() test per suffix and the measure counted over std::string indices.

#include <string>
#include <string_view>

namespace korvanta::testing {

std::string reference_porter_stem(std::string_view word);
void reference_porter_stem_in_place(std::string& word);

}  // namespace korvanta::testing
