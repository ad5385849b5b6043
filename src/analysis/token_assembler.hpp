#pragma once

// The standard tokenizer's token rules over the word segments, as a template on the sink so
// that a sink of a final type (the English token steps) is called directly, without a
// virtual call per token. standard_tokenization.hpp declares the sink interface and the
// tokenizer's entry points.

#include "analysis/ascii_word_segmenter.hpp"
#include <korvanta/detail/icu_utf16.hpp>
#include "analysis/standard_tokenization.hpp"
#include <korvanta/detail/utf8_text.hpp>
#include "analysis/word_segmenter.hpp"
#include "text/ascii_bytes.hpp"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta::detail {
namespace token_rules {

inline bool only_low_lines(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; });
}

inline bool only_low_lines(const icu::UnicodeString& text, int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
        if (text.charAt(i) != u'_') {
            return false;
        }
    }
    return true;
}

inline bool is_ascii_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool has_ascii_letter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
}

// The UTF-8 form holds an ASCII letter exactly where the UTF-16 form does.
inline bool has_ascii_letter(const icu::UnicodeString& text, int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
        if (is_ascii_letter(text.charAt(i))) return true;
    }
    return false;
}

// Appends the UTF-8 form of `length` UTF-16 code units, an unpaired surrogate as U+FFFD as
// ICU's conversion (append_icu_as_utf8) gives it. Written out here because a word of a few
// code units costs ICU's conversion more in setting up than in converting.
inline void append_utf16_as_utf8(const char16_t* units, int32_t length, std::string& out) {
    const std::size_t before = out.size();
    // At most three bytes per code unit: a pair of them makes four.
    out.resize(before + 3 * static_cast<std::size_t>(length));
    char* next = out.data() + before;
    const auto put = [&next](std::uint32_t byte) { *next++ = static_cast<char>(byte); };
    for (int32_t i = 0; i < length; ++i) {
        std::uint32_t c = units[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (U16_IS_LEAD(c) && i + 1 < length && U16_IS_TRAIL(units[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, units[i + 1]);
            ++i;
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            if (U16_IS_SURROGATE(c)) c = 0xFFFD;
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
}

}  // namespace token_rules

// Makes the tokens from the word segments and hands each to the sink once it is finished.
// It keeps the word segments (status 100 and up, not only underscores) and rejoins a word
// to the token before it when ICU split them at a single ASCII colon and both hold an ASCII
// letter, so "foo:bar" and "a:b:c" stay whole while "12:30" does not. A token only ever
// joins the one made just before it, so one pending token is all the look-ahead needed: it
// is handed over when the next word does not join it, or at the end. A token longer than the
// maximum is then cut into pieces of exactly `maximum` UTF-16 code units (the last may be
// shorter), colons of joined tokens included.
//
// A token of one fast-path segment, the usual case, is handed to a sink that has
// take_view(std::string_view, start, end) as a view into the text, without a copy. Other
// tokens' text lives in one buffer for the whole text, so a token costs no allocation
// unless it outgrows every token before it. Sink needs TokenSink's take.
template <typename Sink>
class TokenAssembler final : public WordSegmentVisitor {
public:
    TokenAssembler(std::uint64_t maximum, Sink& sink) : maximum_(maximum), sink_(sink) {}

    void visit(const WordSegment& segment) override {
        if (segment.rule_status < kFirstWordStatus || segment.end_offset <= segment.start_offset) {
            return;
        }
        if (segment.utf16_piece == nullptr) {
            // The fast path's bytes are the segment's UTF-8 form (not always ASCII).
            fast_path_word(segment.ascii_text, segment.start_offset, segment.end_offset, segment.colon_follows);
            return;
        }
        const icu::UnicodeString& piece = *segment.utf16_piece;
        const int32_t start = segment.piece_start;
        const auto length = static_cast<int32_t>(segment.end_offset - segment.start_offset);
        if (token_rules::only_low_lines(piece, start, start + length)) return;
        if (!start_or_join(segment.start_offset, segment.end_offset, segment.colon_follows,
                           [&] { return token_rules::has_ascii_letter(piece, start, start + length); })) {
            text_.clear();
            in_buffer_ = true;
        }
        token_rules::append_utf16_as_utf8(piece.getBuffer() + start, length, text_);
    }

    // A word segment (status 100 and up) of the ASCII segmenter, [start, end) in UTF-16 code
    // units, whose UTF-8 form is `bytes`, a view into the text that lives until finish().
    void fast_path_word(std::string_view bytes, std::uint64_t start, std::uint64_t end, bool colon_follows) {
        // Words seldom start with an underscore, so the first byte settles most of them.
        if (bytes.front() == '_' && token_rules::only_low_lines(bytes)) return;
        if (start_or_join(start, end, colon_follows, [bytes] { return token_rules::has_ascii_letter(bytes); })) {
            text_.append(bytes);
        } else {
            view_ = bytes;
        }
    }

    // Hands over the last token.
    void finish() {
        if (pending_) hand_over();
        pending_ = false;
    }

private:
    // Makes the segment the pending token's continuation after a colon (true: the pending
    // text is now in the buffer with the colon after it), or hands the pending token over and
    // starts a new one (false); the caller then appends the segment's text or views it.
    // Whether a word holds an ASCII letter matters only next to a colon, so it is looked at
    // only there: a token whose first word has no colon after it can never be joined.
    template <typename HasLetter>
    bool start_or_join(std::uint64_t start, std::uint64_t end, bool colon_follows, HasLetter has_letter) {
        const bool join = pending_ && colon_follows_ && has_letter_ && start == end_ + 1 && has_letter();
        if (join) {
            move_into_buffer();
            text_ += ':';
        } else {
            if (pending_) hand_over();
            pending_ = true;
            in_buffer_ = false;
            start_ = start;
            has_letter_ = colon_follows && has_letter();
        }
        end_ = end;
        colon_follows_ = colon_follows;
        return join;
    }

    // A token of one segment from the fast path is a view into the text until it is joined
    // or cut; only then are its bytes copied into the buffer.
    void move_into_buffer() {
        if (in_buffer_) return;
        text_.assign(view_);
        in_buffer_ = true;
    }

    void hand_over() {
        if (end_ - start_ <= maximum_) {
            if (in_buffer_) {
                sink_.take(text_, start_, end_);
            } else if constexpr (requires { sink_.take_view(view_, start_, end_); }) {
                sink_.take_view(view_, start_, end_);
            } else {
                move_into_buffer();
                sink_.take(text_, start_, end_);
            }
        } else {
            move_into_buffer();
            hand_over_pieces();
        }
    }

    // A token's text is the UTF-8 form of its span of the text's UTF-16 form, and that span
    // holds no unpaired surrogate, so decoding the token's text gives back exactly the span's
    // code units; ASCII texts are their own code units.
    void hand_over_pieces() {
        const bool ascii = is_ascii(text_);
        icu::UnicodeString units;
        if (!ascii) units = decode_utf8_for_icu(text_);
        for (std::uint64_t piece_start = start_; piece_start < end_;) {
            const std::uint64_t piece_end = end_ - piece_start > maximum_ ? piece_start + maximum_ : end_;
            const auto offset = static_cast<int32_t>(piece_start - start_);
            const auto length = static_cast<int32_t>(piece_end - piece_start);
            piece_.clear();
            if (ascii) {
                piece_.append(text_, static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
            } else {
                append_icu_as_utf8(units.tempSubString(offset, length), piece_);
            }
            sink_.take(piece_, piece_start, piece_end);
            piece_start = piece_end;
        }
    }

    const std::uint64_t maximum_;
    Sink& sink_;
    // The pending token: its text so far, its span, whether an ASCII colon follows its last
    // word, and whether its first word holds an ASCII letter (a joined word always does;
    // false when no colon follows the first word, which then joins nothing).
    bool pending_ = false;
    // The pending text: in text_ when in_buffer_, else the view view_ into the text.
    bool in_buffer_ = false;
    std::string text_;
    std::string_view view_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    bool colon_follows_ = false;
    bool has_letter_ = false;
    // The pieces of a cut token, one at a time.
    std::string piece_;
};

// Tokenizes the text into the sink; see stream_standard_tokens.
template <typename Sink>
void stream_tokens(std::string_view text, std::uint64_t max_token_length, const WordSegmentationOptions& options,
                   Sink& sink) {
    check_icu_input_length(text);
    // No token of an accepted text reaches 2^31 code units, so larger maximums mean no limit.
    TokenAssembler<Sink> assembler(max_token_length, sink);
    WordSegmentationOptions words_only = options;
    words_only.words_only = true;
    if (segments_as_one_ascii_piece(text, words_only)) {
        // Pure ASCII: the ASCII segmenter's words straight into the assembler, without a
        // segment record and a virtual call each. Byte offsets are UTF-16 offsets here, and
        // a word that is no lone underscore has a word status.
        const char* const bytes = text.data();
        const std::size_t size = text.size();
        for_each_ascii_word(text, [&assembler, bytes, size](std::size_t start, std::size_t end) {
            assembler.fast_path_word(std::string_view(bytes + start, end - start), start, end,
                                     end < size && bytes[end] == ':');
        });
    } else {
        segment_words(text, words_only, assembler);
    }
    assembler.finish();
}

}  // namespace korvanta::detail
