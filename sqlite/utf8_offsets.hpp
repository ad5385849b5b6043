#pragma once

// A document as FTS5 hands it over (bytes that should be UTF-8) made ready for the analyzer,
// which reports token offsets in UTF-16 code units, while FTS5 wants byte offsets into the
// bytes it gave.
//
// Ill-formed input is read the way the analyzer itself reads it: each maximal ill-formed
// subsequence stands for one U+FFFD. Such a document is analyzed as a copy with those
// subsequences replaced by U+FFFD, and an offset inside a replaced subsequence maps to its
// first byte, so that offsets always fall on the original's byte boundaries, within its size
// and in the order of the units they came from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {

class Utf8Document {
public:
    // Takes the bytes (which must outlive this object or the next reset) and prepares them.
    void reset(std::string_view original);

    // What the analyzer reads: the original, or its repaired copy when it was ill-formed.
    std::string_view text() const noexcept { return repaired_ ? std::string_view(copy_) : original_; }

    // The byte offset in the original where the UTF-16 unit at `offset` of text() begins;
    // the original's size for an offset at or past the end.
    std::size_t byte_offset(std::uint64_t offset) const noexcept;

private:
    std::string_view original_;
    std::string copy_;
    bool ascii_ = true;
    bool repaired_ = false;
    // For each UTF-16 unit of text(), the original byte where its character starts, and the
    // original's size after the last unit.
    std::vector<std::uint32_t> byte_at_unit_;
};

}  // namespace korvanta::sqlite
