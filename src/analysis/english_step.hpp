#pragma once

// What an English token step is. Each step kind (normalize, stop, keyword, stem, fold) is one
// small class in its own header with every form the step takes, side by side:
//   - on():           whether the options make the step run at all;
//   - token(text, keyword):  the general per-token form, on any UTF-8 token in its own
//                     buffer; false drops the token (only the stop step does);
//   - ascii(token):   the ASCII fast form, on an ASCII token in a char buffer, written over it;
//                     it must leave ASCII ASCII and give what token() gives;
//   - whole_text(text): the form the step takes on whole texts, for normalize (a no-op for the
//                     steps that act on tokens only);
//   - keeps_ideographs(): whether token() leaves every token made only of CJK unified
//                     ideographs (text/unified_ideographs.hpp) as it is, kept and unmarked, so
//                     that the fused runner may pass such tokens by;
//   - analysis_step(): the public token filter that runs the step over a token list, with the
//                     whole-text form, for EnglishAnalyzer::steps() and reference mode.
// english_steps.hpp lists the steps in the order they run; the fused runner, normalize and the
// step list of public filters are all made from that one list.

#include <cstddef>

namespace korvanta::detail {

// An ASCII token in a buffer of its own: the steps' ASCII forms rewrite bytes[0, size) and
// size, and set keyword. has_upper false says the token has no uppercase letter, which spares
// the lowercasing a pass.
struct AsciiToken {
    char* bytes = nullptr;
    std::size_t size = 0;
    bool has_upper = true;
    bool keyword = false;
};

}  // namespace korvanta::detail
