// Compares word segmentation with the ASCII path (ASCII and the covered characters beyond
// it) against ICU alone on arbitrary bytes: boundaries, rule statuses, the colon flags, the
// word segments reported with words_only and the tokenizer's final tokens (at the default
// maximum and at a maximum of 3) must be identical, and the text of every segment of the
// ASCII path must be the UTF-8 form of its span. Inputs of 2^31 bytes and more are out of
// reach, so every input is valid. Aborts on the first difference.
#include <korvanta/detail/icu_utf16.hpp>
#include "analysis/standard_tokenization.hpp"
#include "analysis/word_segmenter.hpp"

#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using korvanta::detail::WordSegment;
using korvanta::detail::WordSegmentationOptions;

using Boundary = std::tuple<std::uint64_t, std::uint64_t, std::int32_t, bool>;

class BoundaryRecorder final : public korvanta::detail::WordSegmentVisitor {
public:
    explicit BoundaryRecorder(std::string_view text) : units_(korvanta::detail::decode_utf8_for_icu(text)) {}
    std::vector<Boundary> boundaries;
    void visit(const WordSegment& segment) override {
        boundaries.emplace_back(segment.start_offset, segment.end_offset, segment.rule_status,
                                segment.colon_follows);
        if (segment.utf16_piece == nullptr &&
            icu::UnicodeString::fromUTF8(icu::StringPiece(
                segment.ascii_text.data(), static_cast<std::int32_t>(segment.ascii_text.size()))) !=
                units_.tempSubString(static_cast<std::int32_t>(segment.start_offset),
                                     static_cast<std::int32_t>(segment.end_offset - segment.start_offset))) {
            std::abort();
        }
    }

private:
    icu::UnicodeString units_;
};

std::vector<Boundary> segmentation(std::string_view text, const WordSegmentationOptions& options) {
    BoundaryRecorder recorder(text);
    korvanta::detail::segment_words(text, options, recorder);
    return recorder.boundaries;
}

std::vector<Boundary> words_of(const std::vector<Boundary>& boundaries) {
    std::vector<Boundary> words;
    for (const Boundary& boundary : boundaries) {
        if (std::get<2>(boundary) >= 100) words.push_back(boundary);
    }
    return words;
}

bool same_tokens(const std::vector<korvanta::Token>& a, const std::vector<korvanta::Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].start_offset != b[i].start_offset ||
            a[i].end_offset != b[i].end_offset || a[i].position != b[i].position ||
            a[i].position_increment != b[i].position_increment || a[i].keyword != b[i].keyword) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // ICU segments dictionary scripts differently the very first time a process uses its
    // dictionaries; compare only after one use of each.
    static const std::vector<Boundary> warm_up = segmentation(
        "\xE3\x81\x82\xE6\x97\xA5\xE3\x82\xA2 \xE0\xB8\x81\xE0\xB8\xB2 \xE0\xBA\x81\xE0\xBA\xB2 "
        "\xE1\x9E\x80\xE1\x9E\xB6 \xE1\x80\x80\xE1\x80\xAC",
        WordSegmentationOptions{false, 0});
    (void)warm_up;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const WordSegmentationOptions icu_only{false, 0};
    const WordSegmentationOptions every_stretch{true, 1};
    const std::vector<Boundary> expected = segmentation(text, icu_only);
    for (const WordSegmentationOptions& options : {WordSegmentationOptions{}, every_stretch}) {
        if (segmentation(text, options) != expected) std::abort();
        WordSegmentationOptions words_only = options;
        words_only.words_only = true;
        if (segmentation(text, words_only) != words_of(expected)) std::abort();
        for (std::uint64_t maximum : {std::uint64_t{255}, std::uint64_t{3}}) {
            if (!same_tokens(korvanta::detail::standard_tokenize(text, maximum, options),
                             korvanta::detail::standard_tokenize(text, maximum, icu_only))) {
                std::abort();
            }
        }
    }
    return 0;
}
