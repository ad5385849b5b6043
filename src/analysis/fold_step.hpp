#pragma once

// The English folding step: every token's text folded towards ASCII, keywords included (they
// escape stemming only, and an unfolded keyword could never match a folded query term), and
// the whole text of normalize too.

#include <korvanta/analysis_step.hpp>
#include <korvanta/ascii_folding_filter.hpp>
#include <korvanta/detail/utf8_text.hpp>

#include "analysis/english_step.hpp"

#include <memory>
#include <string>

namespace korvanta::detail {

class FoldStep {
public:
    explicit FoldStep(bool on) : on_(on) {}

    bool on() const noexcept { return on_; }

    bool token(std::string& text, bool& /*keyword*/) const {
        if (on_) ascii_fold_utf8_in_place(text);
        return true;
    }
    // Folding maps letters and signs with an ASCII likeness; ideographs have none.
    bool keeps_ideographs() const noexcept { return true; }
    // Every step of folding leaves ASCII as it is.
    bool ascii(AsciiToken& /*token*/) const { return true; }
    void whole_text(std::string& text) const {
        if (on_) text = ascii_fold_utf8(text);
    }

    AnalysisStep analysis_step() const { return {std::make_shared<const AsciiFoldingFilter>(), ascii_fold_utf8}; }

private:
    bool on_;
};

}  // namespace korvanta::detail
