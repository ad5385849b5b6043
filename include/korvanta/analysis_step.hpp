#pragma once

// One step of an analyzer's chain: a token filter, and the form the step takes on whole
// texts when it has one (normalization and folding do; stop words, keyword marking and
// stemming act on tokens only). An analyzer builds its steps once from its options; token
// filtering runs every token form in order and normalize runs the whole-text forms in the
// same order, so the two can never disagree on which steps run or in what order.

#include <korvanta/token.hpp>
#include <korvanta/token_filter.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

struct AnalysisStep {
    // Shared, so that copies of an analyzer share its immutable steps.
    std::shared_ptr<const TokenFilter> tokens;
    // Empty for a step that leaves whole texts alone.
    std::function<std::string(std::string_view)> whole_text;
};

// Runs every step's token filter, in order.
void apply_token_steps(const std::vector<AnalysisStep>& steps, std::vector<Token>& tokens);

// A copy of the text passed through every step's whole-text form, in order.
std::string apply_whole_text_steps(const std::vector<AnalysisStep>& steps, std::string_view text);

}  // namespace korvanta
