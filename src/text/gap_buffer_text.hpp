#pragma once

// UTF-16 text for ICU's transliterators to rewrite in place, kept in a gap buffer.
//
// A transliterator sees its text only through icu::Replaceable: it reads characters and
// the length and replaces one range at a time, and nothing it does depends on how the text
// is stored. In a UnicodeString each replacement that changes the length moves the whole
// tail of the text, so a pass that rewrites characters all along a text (Hangul syllables
// decomposed by NFKD and composed again by NFC, Arabic or Devanagari marks removed) costs
// the length times the number of rewrites. Here the free space sits where the last
// replacement ended; a pass works from the start of its range to its end, so the space
// moves forward through the text once per pass and each replacement costs only its own
// length. A pass that starts again at the front moves the space back once.
//
// Positions and lengths are ICU's int32_t. A replacement that would make the text longer
// than an int32_t can count is not made; overflowed() then says so and the text must not be
// used (a UnicodeString in its place becomes bogus instead).

#include <unicode/rep.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <vector>

namespace korvanta::detail {

class GapBufferText final : public icu::Replaceable {
public:
    explicit GapBufferText(const icu::UnicodeString& text);

    // The whole text, contiguous; moves the free space to the end.
    icu::UnicodeString contiguous();
    bool overflowed() const { return overflowed_; }

    void handleReplaceBetween(int32_t start, int32_t limit, const icu::UnicodeString& text) override;
    void extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const override;
    void copy(int32_t start, int32_t limit, int32_t dest) override;
    // Plain text: no styles or other data beside the characters, as for a UnicodeString.
    UBool hasMetaData() const override { return false; }
    icu::Replaceable* clone() const override { return new GapBufferText(*this); }

protected:
    int32_t getLength() const override { return static_cast<int32_t>(length_); }
    // Out of range: U+FFFF, as UnicodeString answers.
    char16_t getCharAt(int32_t offset) const override;
    // A whole supplementary code point when offset is on either half of a surrogate pair,
    // as UnicodeString answers; out of range: U+FFFF.
    UChar32 getChar32At(int32_t offset) const override;

private:
    std::size_t gap_size() const { return units_.size() - length_; }
    char16_t at(std::size_t offset) const { return units_[offset < gap_start_ ? offset : offset + gap_size()]; }
    void move_gap_to(std::size_t offset);
    void make_gap_at_least(std::size_t size);

    std::vector<char16_t> units_;
    std::size_t length_ = 0;     // characters outside the gap
    std::size_t gap_start_ = 0;  // the gap is [gap_start_, gap_start_ + gap_size())
    bool overflowed_ = false;
};

}  // namespace korvanta::detail
