#pragma once

// The English analyzer's token steps, built once from the options: the one list that says
// which steps run and in what order. Everything that runs the steps is made from it:
//   - the fused runner (english_token_chain.hpp) runs each token through every step's ASCII
//     form or general form in turn;
//   - normalize runs every step's whole-text form in turn;
//   - EnglishAnalyzer::steps() holds every running step's public filter, which the pipeline's
//     list hooks, and so reference mode, run over the whole token list one after another.
// Adding a step is its own header (english_step.hpp says what it has) and one entry in
// EnglishStepList below.
//
// Stop and exclusion words match normalized texts before stemming and folding change them, so
// a word in both sets is gone before it could be marked; folding runs last, so it applies to
// stems and keywords alike.

#include <korvanta/analysis_step.hpp>
#include <korvanta/english_analyzer.hpp>

#include "analysis/fold_step.hpp"
#include "analysis/keyword_step.hpp"
#include "analysis/normalize_step.hpp"
#include "analysis/stem_step.hpp"
#include "analysis/stop_step.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korvanta::detail {

template <typename... Steps>
class StepList {
public:
    explicit StepList(Steps... steps) : steps_(std::move(steps)...) {}

    template <typename Step>
    const Step& get() const noexcept { return std::get<Step>(steps_); }

    // One token through every step's general form; false when a step dropped it.
    bool run_token(std::string& text, bool& keyword) const {
        return std::apply([&](const Steps&... step) { return (step.token(text, keyword) && ...); }, steps_);
    }

    // One ASCII token through every step's ASCII form; false when a step dropped it.
    bool run_ascii(AsciiToken& token) const {
        return std::apply([&](const Steps&... step) { return (step.ascii(token) && ...); }, steps_);
    }

    // Whether every step passes a token made only of CJK unified ideographs unchanged.
    bool keeps_ideographs() const {
        return std::apply([](const Steps&... step) { return (step.keeps_ideographs() && ...); }, steps_);
    }

    std::string run_whole_text(std::string_view text) const {
        std::string out(text);
        std::apply([&](const Steps&... step) { (step.whole_text(out), ...); }, steps_);
        return out;
    }

    // The public filters of the steps that run, in order.
    std::vector<AnalysisStep> analysis_steps() const {
        std::vector<AnalysisStep> out;
        std::apply([&](const Steps&... step) { ((step.on() ? out.push_back(step.analysis_step()) : void()), ...); },
                   steps_);
        return out;
    }

private:
    std::tuple<Steps...> steps_;
};

using EnglishStepList = StepList<NormalizeStep, StopStep, KeywordStep, StemStep, FoldStep>;

// The steps the options ask for, their words normalized as tokens are.
EnglishStepList english_step_list(const EnglishAnalyzerOptions& options);

}  // namespace korvanta::detail
