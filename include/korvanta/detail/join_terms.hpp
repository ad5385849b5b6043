#pragma once

// Joins analyzed terms with a separator for the one-string forms of analysis and term
// extraction. The result is reserved to its final size first, so long term lists are
// joined without reallocation. Rule indices are joined the same way for messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::detail {

// The terms with the separator between neighbours only; no terms give the empty string.
inline std::string join_terms(const std::vector<std::string>& terms, std::string_view separator) {
    std::string joined;
    if (terms.empty()) {
        return joined;
    }
    std::size_t size = separator.size() * (terms.size() - 1);
    for (const std::string& term : terms) {
        size += term.size();
    }
    joined.reserve(size);
    joined += terms.front();
    for (std::size_t i = 1; i < terms.size(); ++i) {
        joined += separator;
        joined += terms[i];
    }
    return joined;
}

// The indices in decimal with the separator between neighbours only.
inline std::string join_indices(const std::vector<std::uint64_t>& indices, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i > 0) joined += separator;
        joined += std::to_string(indices[i]);
    }
    return joined;
}

}  // namespace korvanta::detail
