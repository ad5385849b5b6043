#include "support/reference_tokenizer.hpp"

#include <korvanta/token_positions.hpp>
#include <korvanta/detail/icu_utf16.hpp>
#include <korvanta/detail/utf8_text.hpp>

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace korvanta::testing {
namespace {

// ICU's word statuses: below 100 is "no word" (spaces, punctuation, symbols); numbers,
// letters, kana and ideographs start at 100.

// Encodes U[start, start + length) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_slice(const icu::UnicodeString& text, int32_t start, int32_t length) {
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    detail::append_icu_as_utf8(text.tempSubString(start, length), out);
    return out;
}

bool only_low_lines(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; });
}

bool only_low_lines(const icu::UnicodeString& text, int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
        if (text.charAt(i) != u'_') {
            return false;
        }
    }
    return true;
}

bool has_ascii_letter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keeps the word segments (status 100 and up, not only underscores) as tokens, and rejoins
// a word to the token before it when ICU split them at a single ASCII colon and both hold
// an ASCII letter, so "foo:bar" and "a:b:c" stay whole while "12:30" does not. Joining as
// the words arrive gives what joining the finished list would: a token only ever joins the
// one made just before it.
class WordCollector final : public detail::WordSegmentVisitor {
public:
    std::vector<Token> tokens;

    void visit(const detail::WordSegment& segment) override {
        if (segment.rule_status < detail::kFirstWordStatus || segment.end_offset <= segment.start_offset) {
            return;
        }
        if (segment.utf16_piece == nullptr) {
            if (!only_low_lines(segment.ascii_text)) add(segment, segment.ascii_text);
            return;
        }
        const auto length = static_cast<int32_t>(segment.end_offset - segment.start_offset);
        if (!only_low_lines(*segment.utf16_piece, segment.piece_start, segment.piece_start + length)) {
            add(segment, utf8_slice(*segment.utf16_piece, segment.piece_start, length));
        }
    }

private:
    // Takes a std::string_view (ASCII bytes, copied once into the token) or a std::string.
    template <typename Text>
    void add(const detail::WordSegment& segment, Text&& text) {
        const bool has_letter = has_ascii_letter(text);
        if (!tokens.empty() && last_colon_follows_ && last_has_letter_ && has_letter &&
            segment.start_offset == tokens.back().end_offset + 1) {
            Token& last = tokens.back();
            last.text += ':';
            last.text += text;
            last.end_offset = segment.end_offset;
        } else {
            Token& token = tokens.emplace_back();
            token.text = std::forward<Text>(text);
            token.start_offset = segment.start_offset;
            token.end_offset = segment.end_offset;
            token.position = tokens.size() - 1;
            last_has_letter_ = has_letter;
        }
        last_colon_follows_ = segment.colon_follows;
    }

    bool last_colon_follows_ = false;
    bool last_has_letter_ = false;
};

// Cuts tokens longer than the maximum into pieces of exactly `maximum` UTF-16 code units
// (the last may be shorter), colons of joined tokens included. A token's text is the UTF-8
// form of its span of the text's UTF-16 form, and that span holds no unpaired surrogate, so
// decoding the token's text gives back exactly the span's code units; ASCII texts are their
// own code units.
void split_long_tokens(std::vector<Token>& tokens, int32_t maximum) {
    const bool any_long = std::any_of(tokens.begin(), tokens.end(), [&](const Token& token) {
        return token.end_offset - token.start_offset > static_cast<std::uint64_t>(maximum);
    });
    if (!any_long) return;
    std::vector<Token> pieces;
    pieces.reserve(tokens.size());
    for (Token& token : tokens) {
        const auto start = static_cast<int32_t>(token.start_offset);
        const auto end = static_cast<int32_t>(token.end_offset);
        if (end - start <= maximum) {
            pieces.push_back(std::move(token));
            continue;
        }
        const bool ascii = is_ascii(token.text);
        icu::UnicodeString units;
        if (!ascii) {
            units = detail::decode_utf8_for_icu(token.text);
        }
        std::uint64_t increment = token.position_increment;
        for (int32_t piece_start = start; piece_start < end;) {
            const int32_t piece_end = end - piece_start > maximum ? piece_start + maximum : end;
            const int32_t offset = piece_start - start;
            const int32_t length = piece_end - piece_start;
            std::string text = ascii ? token.text.substr(static_cast<std::size_t>(offset),
                                                         static_cast<std::size_t>(length))
                                     : utf8_slice(units, offset, length);
            pieces.push_back(Token{std::move(text), static_cast<std::uint64_t>(piece_start),
                                   static_cast<std::uint64_t>(piece_end), 0, increment, false});
            increment = 1;
            piece_start = piece_end;
        }
    }
    tokens = std::move(pieces);
    recompute_positions(tokens);
}

}  // namespace

std::vector<Token> reference_standard_tokenize(std::string_view text, std::uint64_t max_token_length,
                                               const detail::WordSegmentationOptions& options) {
    detail::check_icu_input_length(text);
    WordCollector words;
    detail::WordSegmentationOptions words_only = options;
    words_only.words_only = true;
    detail::segment_words(text, words_only, words);
    const auto maximum = static_cast<int32_t>(
        std::min<std::uint64_t>(max_token_length, std::numeric_limits<int32_t>::max()));
    split_long_tokens(words.tokens, maximum);
    return std::move(words.tokens);
}

}  // namespace korvanta::testing
