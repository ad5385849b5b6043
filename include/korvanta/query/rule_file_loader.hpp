#pragma once

// Rule files as every korvanta tool loads them: the rules of RewriteLoader::load_file with
// their sources, plus what the plain loader leaves to its callers, decided here once so that
// the command line, the Python package and the SQLite extension cannot disagree:
//
// - A file that is not UTF-8 is refused (RuleFileEncodingError) at the file, line and byte
//   column of its first bad byte. The plain loader passes such bytes through, and the rule
//   then silently never matches an analyzed (UTF-8) query.
// - A file that cannot be opened is refused with the reason ("No such file or directory",
//   "Is a directory", "not a regular file") after the plain loader's message.
// - One load reads at most `max_files` files (every inclusion counts, so a file included twice
//   counts twice) and `max_statements` statements. Includes may multiply: a chain of files that
//   each include the next twice reads 2^depth files, which no real rule set does. Reaching a
//   bound is a RuleLoadLimitError at the statement that would pass it.
// - The caller's interrupt check runs before each file and every few hundred statements; when
//   it returns true the load ends with RuleLoadInterrupted. The check may also throw, and its
//   exception ends the load.
// - The result names every file read, with its size and modification time, so that a cache of
//   the rules can tell when one of them changed.

#include <korvanta/query/rewrite_source.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvanta::query {

// The bounds of one load. The defaults are far above real rule sets (300,000 rules in a few
// files load in about half a second) and stop includes that multiply within a fraction of one.
struct RuleLoadLimits {
    std::size_t max_files = 10'000;
    std::size_t max_statements = 5'000'000;

    bool operator==(const RuleLoadLimits&) const = default;
};

// A file as it was when it was read: size in bytes and modification time in nanoseconds since
// the epoch, both -1 for a file that no longer exists.
struct RuleFileStamp {
    std::string file;  // normalized absolute path
    std::int64_t size = -1;
    std::int64_t modified_ns = -1;

    bool operator==(const RuleFileStamp&) const = default;
};

struct RuleFileSet {
    std::vector<LocatedRewrite> rules;
    // Each file read, once, in the order the load first entered it (the given file first).
    std::vector<RuleFileStamp> files;
};

// Returns true to stop the load.
using RuleLoadInterruptCheck = std::function<bool()>;

class RuleFileLoader {
public:
    RuleFileLoader() = default;
    explicit RuleFileLoader(RuleLoadLimits limits, RuleLoadInterruptCheck interrupted = {})
        : limits_(limits), interrupted_(std::move(interrupted)) {}

    const RuleLoadLimits& limits() const noexcept { return limits_; }

    // Throws what load_file_with_sources throws (InvalidRewriteError, RewriteFileError), with
    // the reason added to an open failure, and RuleFileEncodingError, RuleLoadLimitError and
    // RuleLoadInterrupted (rewrite_load_error.hpp).
    RuleFileSet load(const std::filesystem::path& path) const;

private:
    RuleLoadLimits limits_;
    RuleLoadInterruptCheck interrupted_;
};

// The stamps of the files as they are now.
std::vector<RuleFileStamp> current_stamps(const std::vector<RuleFileStamp>& files);

// Whether any of the files changed (size or modification time) since it was stamped.
bool rule_files_changed(const std::vector<RuleFileStamp>& files);

// A load error as one line, "FILE:LINE: message" (with ":COLUMN" for a file that is not
// UTF-8, where the column points at the bad byte); a file that could not be loaded at all is
// named by its message already and has no location before it. Errors that are not load errors
// give their message alone.
std::string describe_load_error(const std::exception& error);

}  // namespace korvanta::query
