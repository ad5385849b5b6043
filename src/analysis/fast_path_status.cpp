// The status of each fast path: turned off by the environment (or a test's override), left
// idle because the fast path it runs inside is off, or stepped aside on its own.

#include <korvanta/fast_paths.hpp>

#include "analysis/word_segmenter.hpp"
#include "text/fast_paths.hpp"

namespace korvanta {
namespace {

// Gives the first reason that applies, or an empty string when the path is active. The path's own
// off bit comes first, then the path it runs inside, then the segmenter's check of ICU's rules.
std::string reason_off(const detail::FastPathEntry& entry, detail::FastPathSet off) {
    const detail::ReferenceChoice& environment = detail::reference_choice_of_environment();
    if ((off & detail::fast_path_bit(entry.path)) != 0) {
        // Tested before the environment's names and text, so that a test's override is not blamed
        // on the variable.
        if (detail::fast_paths_forced()) return "turned off in this process by a test";
        if (!environment.unknown_names.empty()) {
            return "KORVANTA_REFERENCE names no fast path '" + environment.unknown_names +
                   "', so every fast path is off";
        }
        return "turned off by KORVANTA_REFERENCE=" + environment.text;
    }
    // An entry whose needs is its own path runs inside no other.
    if (entry.needs != entry.path && (off & detail::fast_path_bit(entry.needs)) != 0) {
        for (const detail::FastPathEntry& needed : detail::fast_path_table()) {
            if (needed.path == entry.needs) return "runs inside " + std::string(needed.name) + ", which is off";
        }
    }
    if (entry.path == detail::FastPath::ascii_segmenter && !detail::ascii_word_segmentation_available()) {
        return "ICU's word break rules are not the ones the ASCII segmenter follows";
    }
    return {};
}

}  // namespace

std::vector<FastPathStatus> fast_path_status() {
    // Read once, so that all entries are judged against the same set.
    const detail::FastPathSet off = detail::fast_paths_off();
    std::vector<FastPathStatus> statuses;
    for (const detail::FastPathEntry& entry : detail::fast_path_table()) {
        std::string reason = reason_off(entry, off);
        // Taken before reason is moved into the status below.
        const bool active = reason.empty();
        statuses.push_back({std::string(entry.name), std::string(entry.description), active, std::move(reason)});
    }
    return statuses;
}

std::vector<std::string> unknown_fast_path_names() {
    std::vector<std::string> names;
    std::string_view rest = detail::reference_choice_of_environment().unknown_names;
    while (!rest.empty()) {
        // For "a,b" the comma is at 1, so "a" is added and rest becomes "b". The next search finds
        // none, so substr takes all of "b" and rest empties. A trailing comma adds no empty name,
        // but two commas in a row do.
        const auto comma = rest.find(',');
        names.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return names;
}

std::string to_string(const std::vector<FastPathStatus>& statuses) {
    std::string text;
    for (const FastPathStatus& status : statuses) {
        text += status.name;
        // Gives lines such as "x: active" or "x: off (reason)", and no text for an empty list.
        text += status.active ? ": active" : ": off (" + status.reason + ")";
        text += '\n';
    }
    return text;
}

}  // namespace korvanta
