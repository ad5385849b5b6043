#pragma once

// Load errors that say where they happened. Each derives from the exception type a plain
// load throws for the same fault, with the same message, so callers that catch the plain
// types keep working; the location says which statement failed. For a file that could not
// be loaded through an include, the location is that include statement in the including
// file; for the file given to the load itself there is no statement (line 0).

#include <korvanta/query/rewrite_source.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace korvanta::query {

class RewriteLoadLocation {
public:
    explicit RewriteLoadLocation(RewriteSource where) : where_(std::move(where)) {}
    const RewriteSource& where() const noexcept { return where_; }

private:
    RewriteSource where_;
};

// Faulty rule text, a faulty include statement or an include cycle.
class InvalidRewriteError : public std::invalid_argument, public RewriteLoadLocation {
public:
    InvalidRewriteError(const std::string& message, RewriteSource where)
        : std::invalid_argument(message), RewriteLoadLocation(std::move(where)) {}
};

// A rule file that cannot be opened.
class RewriteFileError : public std::runtime_error, public RewriteLoadLocation {
public:
    RewriteFileError(const std::string& message, RewriteSource where)
        : std::runtime_error(message), RewriteLoadLocation(std::move(where)) {}
};

// A rule file that is not UTF-8 (RuleFileLoader only). The location is the first bad byte:
// its file, line and 1-based byte column, with no statement.
class RuleFileEncodingError : public InvalidRewriteError {
public:
    RuleFileEncodingError(const std::string& message, RewriteSource where, unsigned char byte)
        : InvalidRewriteError(message, std::move(where)), byte_(byte) {}
    unsigned char byte() const noexcept { return byte_; }

private:
    unsigned char byte_;
};

// A load that would read more files or statements than its bounds allow (RuleFileLoader
// only), located at the statement that would pass the bound.
class RuleLoadLimitError : public InvalidRewriteError {
public:
    using InvalidRewriteError::InvalidRewriteError;
};

// A load stopped by its interrupt check (RuleFileLoader only).
class RuleLoadInterrupted : public std::runtime_error {
public:
    RuleLoadInterrupted() : std::runtime_error("rule load interrupted") {}
};

}  // namespace korvanta::query
