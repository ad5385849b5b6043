#include "text/sorted_decomposition.hpp"

#include <unicode/normalizer2.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvanta::detail {
namespace {

const icu::Normalizer2& nfkd_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || nfkd == nullptr) throw std::runtime_error("failed to load ICU normalization data");
    return *nfkd;
}

}  // namespace

bool has_long_nonstarter_run(const icu::UnicodeString& text, std::size_t longest) {
    const icu::Normalizer2& nfkd = nfkd_instance();
    std::size_t run = 0;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        run = nfkd.hasBoundaryBefore(text.char32At(i)) ? 0 : run + 1;
        if (run > longest) return true;
    }
    return false;
}

// The full compatibility decomposition of each character, one after the other, and then
// canonical ordering: every maximal run of characters of non-zero combining class sorted
// stably by class. That is NFKD by its definition, and the order of the sort does not
// depend on how the decompositions were ordered within themselves (a stable sort by class
// orders by class, then by position, whatever order came before).
icu::UnicodeString nfkd_by_stable_sort(const icu::UnicodeString& text) {
    const icu::Normalizer2& nfkd = nfkd_instance();
    icu::UnicodeString out;
    std::vector<std::pair<uint8_t, UChar32>> marks;
    const auto flush_marks = [&] {
        std::stable_sort(marks.begin(), marks.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& mark : marks) out.append(mark.second);
        marks.clear();
    };
    icu::UnicodeString decomposition;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (!nfkd.getDecomposition(c, decomposition)) decomposition.setTo(c);
        for (int32_t j = 0; j < decomposition.length(); j = decomposition.moveIndex32(j, 1)) {
            const UChar32 part = decomposition.char32At(j);
            const uint8_t combining_class = nfkd.getCombiningClass(part);
            if (combining_class == 0) {
                flush_marks();
                out.append(part);
            } else {
                marks.emplace_back(combining_class, part);
            }
        }
    }
    flush_marks();
    return out;
}

}  // namespace korvanta::detail
