#pragma once

// Random text for randomized checks, and the seeds they start from. A seed is fresh on every
// run, so coverage grows from run to run, unless KORVANTA_TEST_SEED holds one: a failing
// check prints its seed, and setting the variable to it replays the failure.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace korvanta::testing {

// KORVANTA_TEST_SEED when it is set to a number, otherwise a fresh seed.
std::uint64_t test_seed();

// "seed N (replay with KORVANTA_TEST_SEED=N)", for failure messages.
std::string seed_note(std::uint64_t seed);

// KORVANTA_TEST_SAMPLE_STEP when it is set to a number of at least 1, otherwise 1: the
// differential tests over sampled inputs (random strings, corpus files) check one input in
// this many, so that the slow sanitizer builds run them at a fraction of their length.
// Exhaustive tests do not use it.
std::size_t sample_step();

// UTF-8 text of up to max_pieces pieces drawn with a bias towards what analysis cares about:
// English words and stop words in any case, possessives with each apostrophe, colons between
// words, digits, underscores, accented, compatibility, combining, astral and CJK characters,
// spaces and punctuation, now and then a long word or an ill-formed byte.
std::string random_text(std::mt19937_64& rng, std::size_t max_pieces = 24);

}  // namespace korvanta::testing
