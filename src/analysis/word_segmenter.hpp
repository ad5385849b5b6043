#pragma once

// Word segmentation of UTF-8 text by ICU's root-locale word break rules, reported segment
// by segment with UTF-16 offsets and ICU's rule statuses. Where the linked ICU's rules are
// the ones the ASCII word segmenter reproduces, ASCII text and the characters beyond ASCII
// that behave as ASCII ones (CoveredWordClasses: most Latin, Greek, Cyrillic, Armenian,
// Arabic and fullwidth letters and digits, punctuation and symbols, CJK punctuation among
// them) never reach ICU: a pure-ASCII text is segmented without ICU, and any other
// text is cut at breaks between covered characters that do not depend on their
// surroundings (is_safe_cut), its long covered stretches segmented without ICU and the
// pieces in between with ICU. The boundaries and statuses are ICU's either way.
//
// Each thread makes one ICU word break iterator on its first call and keeps it until the
// thread ends; the first call also checks the iterator's rules (word_rules_guard.hpp). A
// call made from inside a visitor on the same thread walks a copy of it.
// Input must be shorter than 2^31 bytes; the caller checks.

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanta::detail {

// ICU's word statuses start at 100 (numbers); below is "no word" (spaces, punctuation, symbols).
inline constexpr std::int32_t kFirstWordStatus = 100;

struct WordSegmentationOptions {
    // Segment ASCII text and covered characters without ICU where the linked ICU's rules
    // allow it. Off, every text goes to ICU whole, as one UTF-16 string.
    bool ascii_fast_path = true;
    // In text that also holds non-ASCII characters, stretches of covered characters (ASCII
    // or not) shorter than this many bytes stay with the ICU pieces around them: rebinding
    // ICU to many short pieces costs more than segmenting a few bytes with ICU (16 measured best or close to it, from text
    // with a non-ASCII word in four to text with ASCII only between words). Pure-ASCII text
    // never reaches ICU.
    std::size_t min_ascii_stretch = 16;
    // Report only word segments (rule status 100 and up), for callers that skip the rest.
    bool words_only = false;
};

struct WordSegment {
    // Span in UTF-16 code units of the whole text.
    std::uint64_t start_offset = 0;
    std::uint64_t end_offset = 0;
    // ICU's status of the boundary at end_offset: below 100 no word, 100-199 number,
    // 200-299 letters, 300-399 kana, 400-499 ideographs.
    std::int32_t rule_status = 0;
    // Segments from the ASCII segmenter, and from ICU on the fast path while the piece's
    // bytes are well-formed: utf16_piece is null and ascii_text holds the segment's UTF-8
    // bytes (not always ASCII, so the span's length in code units is not always the byte
    // count). Other segments from ICU: utf16_piece is the UTF-16 form of the piece ICU
    // segmented and the segment starts at piece_start in it.
    std::string_view ascii_text;
    const icu::UnicodeString* utf16_piece = nullptr;
    std::int32_t piece_start = 0;
    // An ASCII colon (U+003A) follows the segment in the text.
    bool colon_follows = false;
};

class WordSegmentVisitor {
public:
    virtual ~WordSegmentVisitor() = default;
    // Called for every segment in text order; the segment refers into the call's text and
    // its UTF-16 pieces, valid only during the call.
    virtual void visit(const WordSegment& segment) = 0;
};

// Throws std::runtime_error "failed to create ICU word break iterator" when this thread's
// iterator cannot be made.
void segment_words(std::string_view text, const WordSegmentationOptions& options,
                   WordSegmentVisitor& visitor);

// True when this thread's ICU word rules are those of the ASCII segmenter, so that
// segment_words takes the ASCII path. Makes the thread's iterator if needed.
bool ascii_word_segmentation_available();

// True when segment_words segments this text as one ASCII piece, without ICU (the fast path
// is on, the rules allow it and every byte is ASCII): its segments are then those of the
// ASCII segmenter over the whole text (for_each_ascii_word, segment_text) and their UTF-16
// offsets are byte offsets. Makes the thread's iterator if needed.
bool segments_as_one_ascii_piece(std::string_view text, const WordSegmentationOptions& options);

}  // namespace korvanta::detail
