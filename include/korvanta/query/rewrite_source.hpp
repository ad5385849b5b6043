#pragma once

// Where a loaded rule was written: its file, the place where its statement starts, the
// statement itself, and the include statements that led from the loaded file to its file.

#include <korvanta/query/rewrite_rules.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace korvanta::query {

// One include statement on the way to a file.
struct IncludeSite {
    std::string file;      // the including file's normalized absolute path
    std::size_t line = 0;  // 1-based line where the include statement starts

    bool operator==(const IncludeSite&) const = default;
};

struct RewriteSource {
    std::string file;        // normalized absolute path of the file that holds the statement
    std::size_t line = 0;    // 1-based line where the statement starts; 0 when there is none
    std::size_t column = 0;  // 1-based byte column where the statement starts; 0 likewise
    std::string statement;   // the trimmed statement, comments removed
    // Outermost first: the file given to the load, then each file down to the including one.
    // Empty for the rules of the loaded file itself.
    std::vector<IncludeSite> include_chain;

    bool operator==(const RewriteSource&) const = default;
};

struct LocatedRewrite {
    RewriteDefinition definition;
    RewriteSource source;

    bool operator==(const LocatedRewrite&) const = default;
};

}  // namespace korvanta::query
