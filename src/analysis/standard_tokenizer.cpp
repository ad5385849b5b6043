#include <korvanta/standard_tokenizer.hpp>

#include <korvanta/analyzer.hpp>
#include <korvanta/detail/utf8_text.hpp>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvanta {
namespace {

constexpr char kZeroMaximumMessage[] =
    "standard tokenizer max token length must be greater than zero";

// ICU's word statuses: below 100 is "no word" (spaces, punctuation, symbols); numbers,
// letters, kana and ideographs start at 100.
constexpr int32_t kFirstWordStatus = 100;

// One word break iterator per thread: creating one costs far more than rebinding it, and a
// thread-local one needs no lock. It is destroyed when its thread ends.
icu::BreakIterator& thread_word_iterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("failed to create ICU word break iterator");
        }
        iterator = std::move(created);
    }
    return *iterator;
}

// Binds the iterator to one call's text and unbinds it when the call ends, normally or by
// an exception: the iterator must not keep the text (or ICU's copy of it) alive until the
// thread's next call.
class BoundText {
public:
    BoundText(icu::BreakIterator& words, const icu::UnicodeString& text) : words_(words) {
        words_.setText(text);
    }
    ~BoundText() {
        static const icu::UnicodeString nothing;
        words_.setText(nothing);
    }
    BoundText(const BoundText&) = delete;
    BoundText& operator=(const BoundText&) = delete;

private:
    icu::BreakIterator& words_;
};

// Encodes U[start, start + length) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_slice(const icu::UnicodeString& text, int32_t start, int32_t length) {
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    icu::StringByteSink<std::string> sink(&out);
    text.tempSubString(start, length).toUTF8(sink);
    return out;
}

bool only_low_lines(const icu::UnicodeString& text, int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
        if (text.charAt(i) != u'_') {
            return false;
        }
    }
    return true;
}

bool has_ascii_letter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

std::vector<Token> word_segments(const icu::UnicodeString& text, icu::BreakIterator& words) {
    std::vector<Token> tokens;
    int32_t start = words.first();
    for (int32_t end = words.next(); end != icu::BreakIterator::DONE; start = end, end = words.next()) {
        if (words.getRuleStatus() < kFirstWordStatus || end <= start ||
            only_low_lines(text, start, end)) {
            continue;
        }
        tokens.push_back(Token{utf8_slice(text, start, end - start), static_cast<std::uint64_t>(start),
                               static_cast<std::uint64_t>(end), tokens.size(), 1, false});
    }
    return tokens;
}

// Rejoins neighbours that ICU split at a single ASCII colon when both sides hold an ASCII
// letter, so "foo:bar" and "a:b:c" stay whole while "12:30" does not.
void join_colon_words(const icu::UnicodeString& text, std::vector<Token>& tokens) {
    std::vector<Token> joined;
    joined.reserve(tokens.size());
    const auto text_length = static_cast<std::uint64_t>(text.length());
    std::size_t next = 0;
    while (next < tokens.size()) {
        Token current = std::move(tokens[next++]);
        bool current_has_letter = has_ascii_letter(current.text);
        while (next < tokens.size() && current_has_letter && current.end_offset < text_length &&
               text.charAt(static_cast<int32_t>(current.end_offset)) == u':' &&
               tokens[next].start_offset == current.end_offset + 1 &&
               has_ascii_letter(tokens[next].text)) {
            current.text += ':';
            current.text += tokens[next].text;
            current.end_offset = tokens[next].end_offset;
            ++next;
        }
        joined.push_back(std::move(current));
    }
    for (std::size_t i = 1; i < joined.size(); ++i) {
        joined[i].position_increment = 1;
    }
    tokens = std::move(joined);
    Analyzer::recompute_positions(tokens);
}

// Cuts tokens longer than the maximum into pieces of exactly `maximum` code units (the last
// may be shorter), taken from the UTF-16 text so joined colons are cut like any other unit.
void split_long_tokens(const icu::UnicodeString& text, std::vector<Token>& tokens, int32_t maximum) {
    std::vector<Token> pieces;
    pieces.reserve(tokens.size());
    for (Token& token : tokens) {
        const auto start = static_cast<int32_t>(token.start_offset);
        const auto end = static_cast<int32_t>(token.end_offset);
        if (end - start <= maximum) {
            pieces.push_back(std::move(token));
            continue;
        }
        std::uint64_t increment = token.position_increment;
        for (int32_t piece_start = start; piece_start < end;) {
            const int32_t piece_end = end - piece_start > maximum ? piece_start + maximum : end;
            pieces.push_back(Token{utf8_slice(text, piece_start, piece_end - piece_start),
                                   static_cast<std::uint64_t>(piece_start),
                                   static_cast<std::uint64_t>(piece_end), 0, increment, false});
            increment = 1;
            piece_start = piece_end;
        }
    }
    tokens = std::move(pieces);
    Analyzer::recompute_positions(tokens);
}

}  // namespace

StandardTokenizer::StandardTokenizer(std::uint64_t max_token_length)
    : max_token_length_(max_token_length) {
    if (max_token_length == 0) {
        throw std::invalid_argument(kZeroMaximumMessage);
    }
}

void StandardTokenizer::set_max_token_length(std::uint64_t max_token_length) {
    if (max_token_length == 0) {
        throw std::invalid_argument(kZeroMaximumMessage);
    }
    max_token_length_ = max_token_length;
}

std::vector<Token> StandardTokenizer::tokenize(std::string_view text) const {
    detail::check_icu_input_length(text);
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator& words = thread_word_iterator();
    const BoundText bound(words, utf16);

    std::vector<Token> tokens = word_segments(utf16, words);
    if (tokens.size() >= 2) {
        join_colon_words(utf16, tokens);
    }
    if (!tokens.empty()) {
        // No token of an accepted text reaches 2^31 code units, so larger maximums mean no limit.
        const auto maximum = static_cast<int32_t>(
            std::min<std::uint64_t>(max_token_length_, std::numeric_limits<int32_t>::max()));
        split_long_tokens(utf16, tokens, maximum);
    }
    return tokens;
}

}  // namespace korvanta
