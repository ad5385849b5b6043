// Feeds arbitrary bytes to the rule text parser. Faulty text may only be rejected with
// std::invalid_argument; every rule that comes back must have trimmed, non-empty texts.

#include <korvanta/query/rewrite_loader.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_trimmed_and_non_empty(const std::string& text) {
    return !text.empty() && !std::isspace(static_cast<unsigned char>(text.front())) &&
           !std::isspace(static_cast<unsigned char>(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<korvanta::query::RewriteDefinition> rules;
    try {
        rules = korvanta::query::RewriteLoader().parse(text);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    for (const korvanta::query::RewriteDefinition& rule : rules) {
        if (!is_trimmed_and_non_empty(rule.match) || !is_trimmed_and_non_empty(rule.rewrite)) {
            std::abort();
        }
    }
    return 0;
}
