#pragma once

// Small deterministic analyzers for tests, benchmarks and fuzz targets.

#include <korvanta/analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvanta::testing {

// Lowercases ASCII and splits on ASCII spaces only; words in `dropped` yield no token
// (as stop words would, leaving no position gap). Deterministic, so rule semantics can be
// tested without the English chain.
class SplitLowercaseAnalyzer final : public Analyzer {
public:
    explicit SplitLowercaseAnalyzer(std::unordered_set<std::string> dropped = {});

protected:
    std::vector<Token> create_tokens(std::string_view text) const override;
    void apply_token_filters(std::vector<Token>& tokens) const override;
    std::string normalize_text(std::string_view text) const override;

private:
    std::unordered_set<std::string> dropped_;
};

// An analyzer whose only hook of substance is the standard tokenizer.
class TokenizerOnlyAnalyzer final : public Analyzer {
public:
    explicit TokenizerOnlyAnalyzer(std::uint64_t max_token_length = 255);

protected:
    std::vector<Token> create_tokens(std::string_view text) const override;
    void apply_token_filters(std::vector<Token>&) const override {}
    std::string normalize_text(std::string_view text) const override;

private:
    StandardTokenizer tokenizer_;
};

}  // namespace korvanta::testing
