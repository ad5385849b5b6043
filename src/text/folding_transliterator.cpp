#include "folding_transliterator.hpp"

#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace korvanta::detail {

icu::Transliterator& thread_folding_transliterator() {
    thread_local std::unique_ptr<icu::Transliterator> folding;
    if (!folding) {
        UErrorCode status = U_ZERO_ERROR;
        // Owned before the status is looked at, so one returned with a failure is destroyed.
        std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(
            icu::UnicodeString(folding_transliterator_id), UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("failed to create ICU ASCII folding transliterator");
        }
        folding = std::move(created);
    }
    return *folding;
}

}  // namespace korvanta::detail
