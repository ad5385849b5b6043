#pragma once

// The Porter (1980) suffix-stripping stemmer on bytes. It expects a lowercase ASCII word:
// every byte that is not a lowercase vowel (or y in vowel position) counts as a consonant,
// uppercase letters and the bytes of multi-byte UTF-8 sequences included, and no case
// folding happens here.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta::detail {

std::string porter_stem(std::string_view word);

// The same stem, written over the word's own buffer.
void porter_stem_in_place(std::string& word);

// The same stem, written over word[0, size); returns its length, which is at most size.
std::size_t porter_stem_in_place(char* word, std::size_t size);

}  // namespace korvanta::detail
