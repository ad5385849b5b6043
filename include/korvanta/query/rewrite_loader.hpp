#pragma once

// Reads rewrite rules from rule text: "#" comments to the end of the line, statements cut
// at ";", rules "match -> rewrite" (canonical), "match => rewrite" (equivalent) and
// "match ~> rewrite" (expansion), the first operator in a statement deciding. Files may
// include other files ("include path" or include "path"), resolved against the including
// file's directory; an include cycle is an error. A load returns every rule or throws.

#include <korvanta/query/rewrite_rules.hpp>
#include <korvanta/query/rewrite_source.hpp>

#include <filesystem>
#include <string_view>
#include <vector>

namespace korvanta::query {

class RewriteLoader {
public:
    // Rule text without include statements. Throws std::invalid_argument on faulty text.
    std::vector<RewriteDefinition> parse(std::string_view text) const;
    // Throws std::invalid_argument on faulty text or an include cycle, std::runtime_error
    // when a file cannot be opened.
    std::vector<RewriteDefinition> load_file(const std::filesystem::path& path) const;
    // The rules of load_file, in the same order, each with where it was written. Throws the
    // same errors with the same messages as load_file, as InvalidRewriteError and
    // RewriteFileError (rewrite_load_error.hpp), which also say where the load failed.
    std::vector<LocatedRewrite> load_file_with_sources(const std::filesystem::path& path) const;
};

}  // namespace korvanta::query
