/*
 * Prepares a document for analysis and turns UTF-16 offsets back into byte offsets. One pass over
 * the bytes fills a map from unit to byte and, from the first ill-formed sequence on, builds the
 * repaired copy. ASCII input skips both, and its offsets are only clamped to the size. Lookups
 * answer for the latest reset.
 */
#include "utf8_offsets.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace korvanta::sqlite {

namespace {

bool is_ascii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

}  // namespace

void Utf8Document::reset(std::string_view original) {
    original_ = original;
    repaired_ = false;
    byte_at_unit_.clear();
    // ASCII bytes are UTF-16 units one for one, so offsets need no map.
    ascii_ = is_ascii(original);
    if (ascii_) return;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(original.data());
    const auto length = static_cast<std::int32_t>(original.size());
    byte_at_unit_.reserve(original.size() + 1);
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // The same decoding, with the same U+FFFD for each maximal ill-formed subsequence, as
        // the conversion the analyzer runs its input through.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // A U+FFFD really present in the input decodes to the same value; its bytes EF BF BD tell
        // it apart, so it alone causes no copy.
        const bool replaced = c == 0xFFFD && !(i - start == 3 && bytes[start] == 0xEF &&
                                               bytes[start + 1] == 0xBF && bytes[start + 2] == 0xBD);
        if (replaced && !repaired_) {
            repaired_ = true;
            // The well-formed prefix is copied once here, which also discards what an earlier
            // document left in the buffer.
            copy_.assign(original.data(), static_cast<std::size_t>(start));
        }
        if (repaired_) {
            if (replaced) {
                copy_ += "\xEF\xBF\xBD";
            } else {
                copy_.append(original.data() + start, static_cast<std::size_t>(i - start));
            }
        }
        byte_at_unit_.push_back(static_cast<std::uint32_t>(start));
        if (U16_LENGTH(c) == 2) byte_at_unit_.push_back(static_cast<std::uint32_t>(start));
    }
    // End entry: bytes 61 FF C3 A9 give 0, 1, 2, 4, so offset 3 maps to the size.
    byte_at_unit_.push_back(static_cast<std::uint32_t>(length));
}

std::size_t Utf8Document::byte_offset(std::uint64_t offset) const noexcept {
    if (ascii_) return offset < original_.size() ? static_cast<std::size_t>(offset) : original_.size();
    if (offset >= byte_at_unit_.size()) return original_.size();
    return byte_at_unit_[static_cast<std::size_t>(offset)];
}

}  // namespace korvanta::sqlite
