#pragma once

// Long runs of one script with no space or other ASCII, for the folding tests and the scaling
// benchmark: text that nothing cuts into short pieces, and in which folding rewrites
// characters all along (syllables decomposed and composed again, marks removed).

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace korvanta::testing {

struct ScriptRun {
    const char* name = "";
    // Appends one syllable: a letter and the marks that go with it.
    void (*append_syllable)(std::string& out, std::mt19937_64& random) = nullptr;
};

// Hangul syllables; Arabic letters with vowel marks; Devanagari with vowel signs, viramas and
// anusvaras; Thai with vowel and tone marks and sara am; Cyrillic with stress accents;
// combining marks of mixed classes with no letter at all.
const std::vector<ScriptRun>& script_runs();

// Whole syllables of script until the text holds at least bytes bytes, from a fixed seed.
std::string script_run_text(const ScriptRun& script, std::size_t bytes);

}  // namespace korvanta::testing
