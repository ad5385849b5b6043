#include "support/rule_notation.hpp"

#include <stdexcept>

namespace korvanta::testing {

query::RewriteDefinition rule(std::string_view text) {
    // The earliest operator decides, as in rule files; the spaces around it are not part of
    // either side, so sides with edge spaces can be written too.
    const query::RewriteOperator* found = nullptr;
    std::size_t found_at = std::string_view::npos;
    for (const query::RewriteOperator& op : query::rewrite_operators) {
        std::string spaced(" ");
        spaced.append(op.text).append(" ");
        const std::size_t at = text.find(spaced);
        if (at < found_at) {
            found = &op;
            found_at = at;
        }
    }
    if (found == nullptr) throw std::invalid_argument("test rule without operator: " + std::string(text));
    return query::RewriteDefinition{std::string(text.substr(0, found_at)),
                                    std::string(text.substr(found_at + found->text.size() + 2)),
                                    found->kind};
}

query::QueryAnalysisOptions options_of(const std::vector<std::string>& rules, bool deduplicate) {
    query::QueryAnalysisOptions options;
    for (const std::string& text : rules) options.rewrites.push_back(rule(text));
    options.deduplicate_alternatives = deduplicate;
    return options;
}

}  // namespace korvanta::testing
