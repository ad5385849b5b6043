#pragma once

// The English stemming step: the Porter stem of every token not marked as a keyword.

#include <korvanta/analysis_step.hpp>
#include <korvanta/detail/porter_stemmer.hpp>
#include <korvanta/porter_stem_filter.hpp>

#include "analysis/english_step.hpp"

#include <memory>
#include <string>

namespace korvanta::detail {

class StemStep {
public:
    explicit StemStep(bool on) : on_(on) {}

    bool on() const noexcept { return on_; }

    bool token(std::string& text, bool& keyword) const {
        if (on_ && !keyword) porter_stem_in_place(text);
        return true;
    }
    // Porter's rules look at ASCII letters at the end of a word, and these tokens have none.
    bool keeps_ideographs() const noexcept { return true; }
    bool ascii(AsciiToken& token) const {
        if (on_ && !token.keyword) token.size = porter_stem_in_place(token.bytes, token.size);
        return true;
    }
    void whole_text(std::string& /*text*/) const {}

    AnalysisStep analysis_step() const { return {std::make_shared<const PorterStemFilter>(), {}}; }

private:
    bool on_;
};

}  // namespace korvanta::detail
