#pragma once

// The English analyzer: standard tokenizer, per-token normalization (NFKC, possessive
// removal, lowercasing), stop words, keyword marking from a stem exclusion set, Porter
// stemming and optional ASCII folding, in that order. Immutable after construction.

#include <korvanta/analyzer.hpp>
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/porter_stem_filter.hpp>
#include <korvanta/standard_tokenizer.hpp>
#include <korvanta/stop_filter.hpp>

#include <memory>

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

protected:
    std::vector<Token> create_tokens(std::string_view text) const override;
    void apply_token_filters(std::vector<Token>& tokens) const override;
    std::string normalize_text(std::string_view text) const override;
    void visit_terms(std::string_view text, TermVisitor visit) const override;

private:
    bool unicode_normalization_;
    bool lowercase_;
    bool english_possessive_;
    bool stemming_;
    bool ascii_folding_;
    StandardTokenizer tokenizer_;
    StopFilter stop_filter_;
    PorterStemFilter stem_filter_;
    AsciiFoldingFilter folding_filter_;
    StringSet stem_exclusions_;
    // The token steps fused into one pass over the tokens; immutable, so copies share it.
    std::shared_ptr<const detail::EnglishTokenChain> token_chain_;
};

}  // namespace korvanta
