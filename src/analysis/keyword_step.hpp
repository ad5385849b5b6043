#pragma once

// The English keyword step: marks a token whose normalized text is a stem exclusion word, so
// that stemming leaves it alone. Marking never clears the flag.

#include <korvanta/analysis_step.hpp>
#include <korvanta/keyword_marker_filter.hpp>

#include "analysis/english_step.hpp"
#include "analysis/word_lookup.hpp"
#include "text/unified_ideographs.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::detail {

class KeywordStep {
public:
    // The words are already normalized.
    explicit KeywordStep(StringSet words) : words_(std::move(words)), lookup_(words_) {}

    bool on() const noexcept { return true; }

    bool token(std::string& text, bool& keyword) const {
        if (lookup_.contains(text)) keyword = true;
        return true;
    }
    bool keeps_ideographs() const { return !has_ideograph_run(words_); }
    bool ascii(AsciiToken& token) const {
        if (lookup_.contains(std::string_view(token.bytes, token.size))) token.keyword = true;
        return true;
    }
    void whole_text(std::string& /*text*/) const {}

    // The step over a token list (EnglishAnalyzer::mark_keywords).
    void mark(std::vector<Token>& tokens) const {
        if (lookup_.empty()) return;
        for (Token& each : tokens) this->token(each.text, each.keyword);
    }

    AnalysisStep analysis_step() const { return {std::make_shared<const KeywordMarkerFilter>(words_), {}}; }

private:
    StringSet words_;
    WordLookup lookup_;
};

}  // namespace korvanta::detail
