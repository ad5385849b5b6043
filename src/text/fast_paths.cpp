/*
 * Holds the named switches that turn fast paths off and decides which are off at the moment. The
 * variable's text is parsed into a bit set once per process, and an atomic override, when set,
 * takes precedence over that result. Queries read the override first and fall back to the parsed
 * environment only when none is in force.
 */
#include "fast_paths.hpp"

#include <array>
#include <atomic>
#include <cstdlib>

namespace korvanta::detail {
namespace {

constexpr std::array<FastPathEntry, 9> entries{{
    {FastPath::ascii_segmenter, "ascii_segmenter",
     "words of ASCII stretches found by byte rules instead of ICU's word break iterator", FastPath::ascii_segmenter},
    {FastPath::fused_runner, "fused_runner",
     "the English analyzer's token steps fused into one pass over the streamed tokens", FastPath::fused_runner},
    {FastPath::term_cache, "term_cache",
     "a per-thread table of recent short tokens and their results, inside the fused runner", FastPath::fused_runner},
    {FastPath::ascii_text, "ascii_text",
     "byte-wise normalization and lowercasing of ASCII text and tokens", FastPath::ascii_text},
    {FastPath::normalization_table, "normalization_table",
     "a table of per-character results for normalizing tokens beyond ASCII", FastPath::normalization_table},
    {FastPath::sorted_decomposition, "sorted_decomposition",
     "long runs of combining marks ordered by one sort instead of ICU's move-by-move ordering",
     FastPath::sorted_decomposition},
    {FastPath::fold_pieces, "fold_pieces",
     "folding only the pieces of a text around characters beyond ASCII", FastPath::fold_pieces},
    {FastPath::fold_table, "fold_table", "a table of per-character foldings for short tokens", FastPath::fold_table},
    {FastPath::python_strings, "python_strings",
     "terms made into Python strs directly, equal terms of one list sharing one str", FastPath::python_strings},
}};
// This checks the number of entries only: a fast path added to the enum as the new last one needs
// its name here too, but a wrong order or a repeated entry still compiles.
static_assert(entries.size() == static_cast<std::size_t>(FastPath::python_strings) + 1);

// -1: no override, the environment decides; otherwise the forced set.
std::atomic<std::int64_t> forced_off{-1};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Text of nothing but spaces must stop here, since substr throws when it starts at npos. Tabs
    // are not trimmed and stay part of the name.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::span<const FastPathEntry> fast_path_table() noexcept { return entries; }

ReferenceChoice parse_reference_choice(std::string_view text) {
    ReferenceChoice choice;
    choice.text = text;
    const std::string_view whole = trimmed(text);
    if (whole.empty() || whole == "0") return choice;
    if (whole == "1") {
        choice.off = all_fast_paths;
        return choice;
    }
    // "0" and "1" have a meaning only as the whole value: in "1,fold_table" the "1" is looked up
    // as a name, is not found, and so turns everything off. Empty names, as in
    // "fold_table,,term_cache", are skipped.
    while (true) {
        const auto comma = text.find(',');
        const std::string_view name = trimmed(text.substr(0, comma));
        if (!name.empty()) {
            bool known = false;
            for (const FastPathEntry& entry : entries) {
                if (entry.name == name) {
                    // Bits are or-ed, so order and repeats do not matter: "fold_table,term_cache"
                    // gives 128 | 4 = 132.
                    choice.off |= fast_path_bit(entry.path);
                    known = true;
                }
            }
            if (!known) {
                if (!choice.unknown_names.empty()) choice.unknown_names += ',';
                choice.unknown_names.append(name);
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!choice.unknown_names.empty()) choice.off = all_fast_paths;
    return choice;
}

const ReferenceChoice& reference_choice_of_environment() noexcept {
    static const ReferenceChoice choice = []() noexcept {
        try {
            const char* value = std::getenv("KORVANTA_REFERENCE");
            return parse_reference_choice(value == nullptr ? "" : value);
        } catch (...) {
            // Out of memory while reading a few names: the plain path is always right.
            ReferenceChoice all;
            all.off = all_fast_paths;
            return all;
        }
    }();
    return choice;
}

FastPathSet fast_paths_off() noexcept {
    const std::int64_t forced = forced_off.load(std::memory_order_relaxed);
    // A forced set of 0 is still an override: it turns every fast path on whatever the environment
    // says.
    return forced < 0 ? reference_choice_of_environment().off : static_cast<FastPathSet>(forced);
}

bool fast_paths_forced() noexcept { return forced_off.load(std::memory_order_relaxed) >= 0; }

// The set is 32 bits wide and unsigned, so once widened to 64 bits it can never equal the -1 that
// means no override.
FastPathOverride::FastPathOverride(FastPathSet off) : previous_(forced_off.exchange(off)) {}

// Nested overrides must end in reverse order of creation, because each puts back the value it
// found.
FastPathOverride::~FastPathOverride() { forced_off.store(previous_); }

}  // namespace korvanta::detail
