#pragma once

// The switches between the fast paths and the plain one. Every fast path, table and cache of
// the analysis gives exactly what the plain ICU steps give; each has a name, and
// KORVANTA_REFERENCE turns off all of them ("1") or the named ones ("fold_table,term_cache"),
// so a user who suspects a wrong term reruns without them and compares, and a test runs each
// fast path alone against the plain path so that a mismatch names the fast path at fault.
//
// The environment variable is read once per process, on the first call: a later change must
// not switch paths halfway through a process. Tests switch paths inside one process with
// FastPathOverride; nothing else changes them. What users see of this is
// include/korvanta/fast_paths.hpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvanta::detail {

// In the order fast_path_table lists them; a new fast path is one more entry in both.
enum class FastPath : unsigned {
    ascii_segmenter,
    fused_runner,
    term_cache,
    ascii_text,
    normalization_table,
    sorted_decomposition,
    fold_pieces,
    fold_table,
    python_strings,
};

struct FastPathEntry {
    FastPath path = FastPath::ascii_segmenter;
    std::string_view name;
    // One line, lower case, no final period.
    std::string_view description;
    // The fast path that must run for this one to run at all, or this one itself.
    FastPath needs = FastPath::ascii_segmenter;
};

std::span<const FastPathEntry> fast_path_table() noexcept;

using FastPathSet = std::uint32_t;
constexpr FastPathSet fast_path_bit(FastPath path) noexcept { return FastPathSet{1} << static_cast<unsigned>(path); }
constexpr FastPathSet all_fast_paths = (FastPathSet{1} << (static_cast<unsigned>(FastPath::python_strings) + 1)) - 1;
// The term cache keeps the set in the low 16 bits of its tags (english_token_chain.cpp).
static_assert(all_fast_paths < (FastPathSet{1} << 16));

// What KORVANTA_REFERENCE asks for: the fast paths it turns off, and the names in it that are
// no fast path (then every fast path is off: the plain path is always right, and a misspelt
// name must not leave on the very path the user meant to rule out).
struct ReferenceChoice {
    FastPathSet off = 0;
    std::string unknown_names;  // comma-separated, as given
    std::string text;           // the variable's value, as given
};

// The value of KORVANTA_REFERENCE read: "" or "0" none, "1" all, otherwise comma-separated
// names (spaces around them ignored).
ReferenceChoice parse_reference_choice(std::string_view text);

// The choice of this process's environment, read on the first call.
const ReferenceChoice& reference_choice_of_environment() noexcept;

// The fast paths turned off now: the environment's, or what an override forces.
FastPathSet fast_paths_off() noexcept;

// True while a FastPathOverride is in force.
bool fast_paths_forced() noexcept;

// True unless `path` is turned off. A fast path may still step aside for reasons of its own
// (the ASCII segmenter on an ICU whose word rules it does not follow).
inline bool fast_path_on(FastPath path) noexcept { return (fast_paths_off() & fast_path_bit(path)) == 0; }

// Forces the set of fast paths turned off for the life of the object (process-wide), then
// restores what was in force. Meant for tests that compare paths in one process; switching
// while another thread analyzes gives that thread a mixture of paths, each exact, so still the
// same results.
class FastPathOverride {
public:
    explicit FastPathOverride(FastPathSet off);
    ~FastPathOverride();
    FastPathOverride(const FastPathOverride&) = delete;
    FastPathOverride& operator=(const FastPathOverride&) = delete;

private:
    std::int64_t previous_;
};

}  // namespace korvanta::detail
