/*
 * Runs steps in list order, each on the previous one's result: over tokens in place, or over one
 * text, where steps without a whole_text function are skipped.
 */
#include <korvanta/analysis_step.hpp>

namespace korvanta {

void apply_token_steps(const std::vector<AnalysisStep>& steps, std::vector<Token>& tokens) {
    for (const AnalysisStep& step : steps) {
        step.tokens->apply(tokens);
    }
}

std::string apply_whole_text_steps(const std::vector<AnalysisStep>& steps, std::string_view text) {
    std::string result(text);
    for (const AnalysisStep& step : steps) {
        if (step.whole_text) {
            result = step.whole_text(result);
        }
    }
    return result;
}

}  // namespace korvanta
