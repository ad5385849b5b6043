#pragma once

// The fused runner: the English step list run token by token in one pass over the streamed
// tokens, without a token list. It gives exactly what running each step over the whole list in
// turn gives, because every step but the stop words maps one token to one token looking at
// nothing else, and the stop words drop a token by its own text and pass its increment on to
// the next kept token, which is the same whether the later steps ran on the tokens in between
// or not.
//
// An ASCII token stays ASCII through every step, so it runs through the steps' ASCII forms in
// its own buffer, without ICU; a short one takes its result from the thread's term cache
// (english_term_cache.hpp) when the same runner met it a moment ago. Other tokens run through
// the steps' general forms.

#include <korvanta/term_visitor.hpp>

#include "analysis/english_steps.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta::detail {

class EnglishTokenChain {
public:
    explicit EnglishTokenChain(EnglishStepList steps);

    const EnglishStepList& steps() const noexcept { return steps_; }

    // Tokenizes the text by the standard tokenizer's rules and runs the steps on each token as
    // it is made, visiting each kept one with the fields that the stop filter and
    // recompute_positions would give it, without a token list.
    void visit_text(std::string_view text, std::uint64_t max_token_length, TermVisitor visit) const;

private:
    class StreamedSteps;

    // Rewrites one token's text and keyword flag; false when it is a stop word.
    bool run_uncached_steps(std::string& text, bool& keyword) const;

    EnglishStepList steps_;
    // Tokens of CJK unified ideographs only pass every step unchanged (unless a stop or
    // exclusion word is one): they skip the steps and the term cache, whose slot is seldom in
    // the processor's cache for the many distinct words of such text.
    bool ideographs_pass_;
    std::uint64_t cache_id_;  // whose entries in EnglishTermCache are this runner's results
};

}  // namespace korvanta::detail
