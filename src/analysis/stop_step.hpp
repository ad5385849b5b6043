#pragma once

// The English stop-word step: drops a token whose normalized text is a stop word. The
// increment of a dropped token passes to the next kept one (position_carry.hpp), wherever the
// tokens are counted: in StopFilter's list or in the fused runner's stream.

#include <korvanta/analysis_step.hpp>
#include <korvanta/stop_filter.hpp>

#include "analysis/english_step.hpp"
#include "analysis/word_lookup.hpp"
#include "text/unified_ideographs.hpp"

#include <memory>
#include <string>
#include <utility>

namespace korvanta::detail {

class StopStep {
public:
    // The words are already normalized.
    explicit StopStep(StringSet words) : words_(std::move(words)), lookup_(words_) {}

    const StringSet& words() const noexcept { return words_; }
    bool on() const noexcept { return true; }

    bool token(std::string& text, bool& /*keyword*/) const { return !lookup_.contains(text); }
    bool keeps_ideographs() const { return !has_ideograph_run(words_); }
    bool ascii(AsciiToken& token) const { return !lookup_.contains(std::string_view(token.bytes, token.size)); }
    void whole_text(std::string& /*text*/) const {}

    AnalysisStep analysis_step() const { return {std::make_shared<const StopFilter>(words_), {}}; }

private:
    StringSet words_;
    WordLookup lookup_;
};

}  // namespace korvanta::detail
