#pragma once

// Rules written in the rule notation for test tables: "match -> rewrite" (canonical),
// "=>" (equivalent) or "~>" (expansion), the operator standing between single spaces.

#include <korvanta/query/rewrite_rules.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// Throws std::invalid_argument for a text without a spaced operator.
query::RewriteDefinition rule(std::string_view text);

query::QueryAnalysisOptions options_of(const std::vector<std::string>& rules, bool deduplicate = true);

}  // namespace korvanta::testing
