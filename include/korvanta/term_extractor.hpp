#pragma once

// Index terms from text or tokens: the token texts that pass a length, numeric and
// character-class filter, in token order, repeats kept. The analyzer is borrowed and must
// outlive the extractor.

#include <korvanta/analyzer.hpp>
#include <korvanta/term_visitor.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

enum class TermCharacterPolicy : std::int32_t {
    ANY = 0,               // every term
    ALPHABETIC = 1,        // non-empty, every code point a Unicode letter
    ASCII_ALPHABETIC = 2,  // non-empty, every byte A-Z or a-z
};

struct TermExtractionOptions {
    // Fewest code points a kept term has; must be at least 1.
    std::uint64_t min_term_length = 1;
    // When false, terms made only of decimal digits (any script) are dropped.
    bool keep_numeric_terms = true;
    TermCharacterPolicy character_policy = TermCharacterPolicy::ANY;

    bool operator==(const TermExtractionOptions&) const = default;
};

// The enumerator's name ("ASCII_ALPHABETIC"), or "TermCharacterPolicy(7)" for a value that
// names none.
std::string to_string(TermCharacterPolicy policy);

class TermExtractor {
public:
    // Throws std::invalid_argument when min_term_length is 0.
    explicit TermExtractor(const Analyzer& analyzer, TermExtractionOptions options = {});
    // The analyzer is kept by reference and must outlive the extractor, so a temporary one
    // is refused at compile time rather than left dangling.
    explicit TermExtractor(const Analyzer&& analyzer, TermExtractionOptions options = {}) = delete;

    const TermExtractionOptions& options() const noexcept { return options_; }

    std::vector<std::string> extract(std::string_view text) const;
    std::vector<std::string> extract(const std::vector<Token>& tokens) const;
    std::optional<std::string> extract_one(std::string_view text) const;
    std::optional<std::string> extract_one(const std::vector<Token>& tokens) const;
    std::string extract_joined(std::string_view text, std::string_view separator) const;
    // Calls visit once per term that extract(text) returns, in order, without building a list;
    // the analyzer's term visitor supplies the terms.
    void for_each_term(std::string_view text, TermVisitor visit) const;

    // Whether one term passes the filter.
    bool keep_term(std::string_view term) const;

private:
    const Analyzer& analyzer_;
    TermExtractionOptions options_;
};

}  // namespace korvanta
