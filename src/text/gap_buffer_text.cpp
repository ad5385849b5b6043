#include "text/gap_buffer_text.hpp"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvanta::detail {
namespace {

constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Clamps [start, limit) into [0, length], as UnicodeString clamps the range it extracts.
void pin(int32_t& start, int32_t& limit, std::size_t length) {
    const auto end = static_cast<int32_t>(length);
    start = std::clamp(start, int32_t{0}, end);
    limit = std::clamp(limit, start, end);
}

// Clamps the range to replace as UnicodeString does: it takes the range's length before
// clamping its start, so a start before 0 keeps the length (transliterators never ask for
// such a range; this only keeps the two stores alike for any arguments).
void pin_replaced(int32_t& start, int32_t& limit, std::size_t length) {
    const auto end = static_cast<int64_t>(length);
    const int64_t removed = static_cast<int64_t>(limit) - start;
    const int64_t from = std::clamp<int64_t>(start, 0, end);
    start = static_cast<int32_t>(from);
    limit = static_cast<int32_t>(from + std::clamp<int64_t>(removed, 0, end - from));
}

}  // namespace

GapBufferText::GapBufferText(const icu::UnicodeString& text)
    : units_(text.getBuffer(), text.getBuffer() + text.length()),
      length_(static_cast<std::size_t>(text.length())),
      gap_start_(length_) {}

icu::UnicodeString GapBufferText::contiguous() {
    move_gap_to(length_);
    return icu::UnicodeString(units_.data(), static_cast<int32_t>(length_));
}

void GapBufferText::handleReplaceBetween(int32_t start, int32_t limit, const icu::UnicodeString& text) {
    if (overflowed_) return;
    pin_replaced(start, limit, length_);
    const auto removed = static_cast<std::size_t>(limit - start);
    const auto added = static_cast<std::size_t>(text.length());
    if (length_ - removed + added > kMaxLength) {
        overflowed_ = true;
        return;
    }
    // With the gap right after the range, removing the range is widening the gap over it.
    move_gap_to(static_cast<std::size_t>(limit));
    gap_start_ = static_cast<std::size_t>(start);
    length_ -= removed;
    make_gap_at_least(added);
    std::copy_n(text.getBuffer(), added, units_.begin() + static_cast<std::ptrdiff_t>(gap_start_));
    gap_start_ += added;
    length_ += added;
}

void GapBufferText::extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const {
    pin(start, limit, length_);
    target.remove();
    for (auto i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(limit); ++i) target.append(at(i));
}

void GapBufferText::copy(int32_t start, int32_t limit, int32_t dest) {
    if (limit <= start) return;
    icu::UnicodeString copied;
    extractBetween(start, limit, copied);
    handleReplaceBetween(dest, dest, copied);
}

char16_t GapBufferText::getCharAt(int32_t offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= length_) return 0xFFFF;
    return at(static_cast<std::size_t>(offset));
}

UChar32 GapBufferText::getChar32At(int32_t offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= length_) return 0xFFFF;
    const auto i = static_cast<std::size_t>(offset);
    const char16_t unit = at(i);
    if (U16_IS_LEAD(unit) && i + 1 < length_ && U16_IS_TRAIL(at(i + 1))) {
        return U16_GET_SUPPLEMENTARY(unit, at(i + 1));
    }
    if (U16_IS_TRAIL(unit) && i > 0 && U16_IS_LEAD(at(i - 1))) {
        return U16_GET_SUPPLEMENTARY(at(i - 1), unit);
    }
    return unit;
}

void GapBufferText::move_gap_to(std::size_t offset) {
    const std::size_t gap = gap_size();
    const auto units = units_.begin();
    const auto to = static_cast<std::ptrdiff_t>(offset);
    const auto from = static_cast<std::ptrdiff_t>(gap_start_);
    const auto width = static_cast<std::ptrdiff_t>(gap);
    if (offset < gap_start_) {
        // The characters between offset and the gap go to the gap's far end.
        std::copy_backward(units + to, units + from, units + from + width);
    } else if (offset > gap_start_) {
        // The characters after the gap up to offset come down to the gap's start.
        std::copy(units + from + width, units + to + width, units + from);
    }
    gap_start_ = offset;
}

void GapBufferText::make_gap_at_least(std::size_t size) {
    if (gap_size() >= size) return;
    // Growing by half the text each time keeps the copying of growth linear overall.
    const std::size_t new_gap = size + length_ / 2 + 16;
    const std::size_t tail = length_ - gap_start_;
    std::vector<char16_t> grown(length_ + new_gap);
    const auto old_units = units_.begin();
    std::copy_n(old_units, gap_start_, grown.begin());
    std::copy_n(old_units + static_cast<std::ptrdiff_t>(gap_start_ + gap_size()), tail,
                grown.begin() + static_cast<std::ptrdiff_t>(gap_start_ + new_gap));
    units_.swap(grown);
}

}  // namespace korvanta::detail
