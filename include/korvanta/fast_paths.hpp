#pragma once

// Which of the library's fast paths are active in this process, and why one is not. Every
// fast path gives exactly what the plain path gives; the environment variable
// KORVANTA_REFERENCE turns them off (docs/architecture.md lists them):
//
//   KORVANTA_REFERENCE=1                         every fast path off
//   KORVANTA_REFERENCE=fold_table,term_cache     only the named ones off
//   KORVANTA_REFERENCE=0 (or unset, or empty)    none off
//
// A name that is no fast path turns every fast path off, and each status says so, naming it.
// The variable is read once per process, on the first analysis or the first call here.

#include <string>
#include <vector>

namespace korvanta {

struct FastPathStatus {
    std::string name;
    // One line, lower case, no final period.
    std::string description;
    bool active = false;
    // Why the fast path is not active; empty when it is.
    std::string reason;

    bool operator==(const FastPathStatus&) const = default;
};

// Every fast path, in a fixed order, as it stands for analysis on the calling thread now.
std::vector<FastPathStatus> fast_path_status();

// The names in KORVANTA_REFERENCE that are no fast path, as given; empty when there are none.
std::vector<std::string> unknown_fast_path_names();

// "name: active" or "name: off (reason)", one per line.
std::string to_string(const std::vector<FastPathStatus>& statuses);

}  // namespace korvanta
