#pragma once

// A randomized check that any analyzer can be put through: random text from a seed, every
// token invariant, the other analysis operations agreeing with analyze, the same text
// analyzed and normalized twice giving the same result, and the same texts analyzed on
// several threads at once giving the same tokens as on one.

#include <korvanta/analyzer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvanta::testing {

struct RandomAnalysisCheck {
    std::size_t texts = 150;
    std::size_t threads = 4;
    std::size_t max_pieces = 24;
};

// "" when every check holds, else what failed first and on which text. The texts come from
// `seed` alone, so a failure replays with the same seed.
std::string check_analyzer_randomly(const Analyzer& analyzer, std::uint64_t seed,
                                    const RandomAnalysisCheck& check = {});

}  // namespace korvanta::testing
