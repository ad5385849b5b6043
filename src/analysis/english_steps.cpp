#include "analysis/english_steps.hpp"

namespace korvanta::detail {
namespace {

// The caller's words are ignored, not merged, when the built-in list is chosen.
const StringSet& stop_word_source(const EnglishAnalyzerOptions& options) {
    static const StringSet no_words;
    if (!options.stop_filter) return no_words;
    return options.use_default_stop_words ? EnglishAnalyzer::default_stop_words() : options.stop_words;
}

// Every word normalized as a token; words that normalize alike collapse into one entry.
StringSet normalized(const NormalizeStep& normalize, const StringSet& words) {
    StringSet out;
    out.reserve(words.size());
    for (const std::string& word : words) out.insert(normalize.word(word));
    return out;
}

}  // namespace

EnglishStepList english_step_list(const EnglishAnalyzerOptions& options) {
    const NormalizeStep normalize(
        EnglishNormalization{options.unicode_normalization, options.english_possessive, options.lowercase});
    return EnglishStepList(normalize, StopStep(normalized(normalize, stop_word_source(options))),
                           KeywordStep(normalized(normalize, options.stem_exclusion_set)), StemStep(options.stemming),
                           FoldStep(options.ascii_folding));
}

}  // namespace korvanta::detail
