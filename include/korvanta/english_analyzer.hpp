#pragma once

// The English analyzer: standard tokenizer, per-token normalization (NFKC, possessive
// removal, lowercasing), stop words, keyword marking from a stem exclusion set, Porter
// stemming and optional ASCII folding, in that order. The steps are built once from the
// options; the analyzer is immutable after construction.

#include <korvanta/analysis_step.hpp>
#include <korvanta/analyzer.hpp>
#include <korvanta/standard_tokenizer.hpp>
#include <korvanta/string_set.hpp>

#include <memory>
#include <vector>

namespace korvanta {

namespace detail {
class EnglishTokenChain;
}

struct EnglishAnalyzerOptions {
    bool unicode_normalization = true;
    bool lowercase = true;
    bool english_possessive = true;
    bool stop_filter = true;
    bool stemming = true;
    bool ascii_folding = false;
    // When true the built-in list is used and stop_words is ignored.
    bool use_default_stop_words = true;
    StringSet stop_words;
    // Words whose tokens are marked as keywords and so are not stemmed.
    StringSet stem_exclusion_set;

    bool operator==(const EnglishAnalyzerOptions&) const = default;
};

class EnglishAnalyzer final : public Analyzer {
public:
    EnglishAnalyzer();
    explicit EnglishAnalyzer(EnglishAnalyzerOptions options);

    // The 33 built-in English stop words, unnormalized; built once, kept to process exit.
    static const StringSet& default_stop_words();

    // Marks tokens whose text is in the normalized exclusion set; never clears a flag.
    void mark_keywords(std::vector<Token>& tokens) const;

    // The token steps as built from the options, in the order they run, each as its public
    // filter with its whole-text form. Analysis runs them fused into one pass, which gives the
    // same tokens as running these one after another (what reference mode does).
    const std::vector<AnalysisStep>& steps() const noexcept { return steps_; }

protected:
    // The pipeline's list hooks: the tokenizer, then steps() over the whole list. Analysis
    // takes the fused overrides below instead, except in reference mode.
    std::vector<Token> create_tokens(std::string_view text) const override;
    void apply_token_filters(std::vector<Token>& tokens) const override;
    std::string normalize_text(std::string_view text) const override;
    std::vector<Token> collect_tokens(std::string_view text) const override;
    void visit_terms(std::string_view text, TermVisitor visit) const override;
    std::vector<std::string> collect_terms(std::string_view text) const override;

private:
    StandardTokenizer tokenizer_;
    // The step list built from the options, run fused into one pass over the tokens
    // (english_token_chain.hpp says why that equals steps_); immutable, so copies share it.
    std::shared_ptr<const detail::EnglishTokenChain> token_chain_;
    // The same steps as public filters, made from that list.
    std::vector<AnalysisStep> steps_;
};

}  // namespace korvanta
