// Compares word segmentation with the ASCII path against ICU alone on arbitrary bytes:
// boundaries, rule statuses, the colon flags and the tokenizer's final tokens (at the
// default maximum and at a maximum of 3) must be identical. Inputs of 2^31 bytes and more
// are out of reach, so every input is valid. Aborts on the first difference.
#include <korvanta/detail/standard_tokenization.hpp>
#include <korvanta/detail/word_segmenter.hpp>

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
    std::vector<Boundary> boundaries;
    void visit(const WordSegment& segment) override {
        boundaries.emplace_back(segment.start_offset, segment.end_offset, segment.rule_status,
                                segment.colon_follows);
    }
};

std::vector<Boundary> segmentation(std::string_view text, const WordSegmentationOptions& options) {
    BoundaryRecorder recorder;
    korvanta::detail::segment_words(text, options, recorder);
    return recorder.boundaries;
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const WordSegmentationOptions icu_only{false, 0};
    const WordSegmentationOptions every_stretch{true, 1};
    const std::vector<Boundary> expected = segmentation(text, icu_only);
    for (const WordSegmentationOptions& options : {WordSegmentationOptions{}, every_stretch}) {
        if (segmentation(text, options) != expected) std::abort();
        for (std::uint64_t maximum : {std::uint64_t{255}, std::uint64_t{3}}) {
            if (!same_tokens(korvanta::detail::standard_tokenize(text, maximum, options),
                             korvanta::detail::standard_tokenize(text, maximum, icu_only))) {
                std::abort();
            }
        }
    }
    return 0;
}
