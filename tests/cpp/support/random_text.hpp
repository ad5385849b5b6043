#pragma once

// Random text for randomized checks, and the seeds they start from. A seed is fresh on every
// run, so coverage grows from run to run, unless KORVANTA_TEST_SEED holds one: a failing
// check prints its seed, and setting the variable to it replays the failure.

#include <cstdint>
#include <random>
#include <string>

namespace korvanta::testing {

// KORVANTA_TEST_SEED when it is set to a number, otherwise a fresh seed.
std::uint64_t test_seed();

// "seed N (replay with KORVANTA_TEST_SEED=N)", for failure messages.
std::string seed_note(std::uint64_t seed);

// UTF-8 text of up to max_pieces pieces drawn with a bias towards what analysis cares about:
// English words and stop words in any case, possessives with each apostrophe, colons between
// words, digits, underscores, accented, compatibility, combining, astral and CJK characters,
// spaces and punctuation, now and then a long word or an ill-formed byte.
std::string random_text(std::mt19937_64& rng, std::size_t max_pieces = 24);

}  // namespace korvanta::testing
