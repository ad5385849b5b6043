#include "reference_mode.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace korvanta::detail {
namespace {

// -1: no override, the environment decides; 0 or 1: forced.
std::atomic<int> forced_mode{-1};

bool reference_from_environment() noexcept {
    const char* value = std::getenv("KORVANTA_REFERENCE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

bool reference_mode() noexcept {
    // Read once: the fast paths ask per text, and a later change to the environment must not
    // switch paths halfway through a process.
    static const bool from_environment = reference_from_environment();
    const int forced = forced_mode.load(std::memory_order_relaxed);
    return forced < 0 ? from_environment : forced != 0;
}

ReferenceModeOverride::ReferenceModeOverride(bool reference)
    : previous_(forced_mode.exchange(reference ? 1 : 0)) {}

ReferenceModeOverride::~ReferenceModeOverride() { forced_mode.store(previous_); }

}  // namespace korvanta::detail
