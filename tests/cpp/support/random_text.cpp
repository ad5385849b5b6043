/*
 * Draws test text from a caller's generator and reads the two environment variables that steer
 * randomized runs. random_text takes all its randomness from the generator passed in, so one
 * started from the same seed and used in the same order yields the same texts. test_seed supplies
 * such a seed, and seed_note words it for a failure report.
 */
#include "support/random_text.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

namespace korvanta::testing {

std::uint64_t test_seed() {
    if (const char* text = std::getenv("KORVANTA_TEST_SEED"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        // The whole value must parse: "12x" leaves end on the x, so the variable is ignored and a
        // fresh seed drawn.
        if (end != nullptr && *end == '\0') return value;
    }
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::size_t sample_step() {
    if (const char* text = std::getenv("KORVANTA_TEST_SAMPLE_STEP"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        // A step of 0 is turned down like unparsable text, and both give 1.
        if (end != nullptr && *end == '\0' && value >= 1) return static_cast<std::size_t>(value);
    }
    return 1;
}

std::string seed_note(std::uint64_t seed) {
    return "seed " + std::to_string(seed) + " (replay with KORVANTA_TEST_SEED=" + std::to_string(seed) + ")";
}

std::string random_text(std::mt19937_64& rng, std::size_t max_pieces) {
    static constexpr std::array<std::string_view, 40> pieces = {
        "the", "The", "a", "AND", "running", "Runs", "cats", "Cat", "caresses", "ponies", "news",
        "McDonald's", "cat\xE2\x80\x99s", "dog\xEF\xBC\x87S", "it's", "foo:bar", "a:b:c", "12:30", "__init__",
        "___", "42", "3.14", "caf\xC3\xA9", "na\xC3\xAFve", "\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C",
        "e\xCC\x81", "\xC3\x9F", "\xC4\xB0", "\xEF\xAC\x81", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80",
        "\xF0\x9D\x90\x80\xF0\x9D\x90\x81", "\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", "-", ".", ",", "!", "\"",
        "\xC2\xA0", "\t\n",
    };
    // Both bounds are inclusive, so a count of 0, and with it empty text, can come up.
    std::uniform_int_distribution<std::size_t> piece_count(0, max_pieces);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    const std::size_t count = piece_count(rng);
    for (std::size_t i = 0; i < count; ++i) {
        // Rolls 0 and 1 give a long word, 2 and 3 a stray byte, and the other 96 of 100 a table
        // piece.
        const int roll = percent(rng);
        if (roll < 2) {
            // A word beyond the tokenizer's default maximum of 255 code units.
            text.append(std::uniform_int_distribution<std::size_t>(250, 300)(rng), 'x');
        } else if (roll < 4) {
            // A byte that starts no well-formed sequence.
            text += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
        } else {
            text += pieces[pick(rng)];
        }
        // One piece in four gets no space and runs into the next: "cats", "-" and "42" can become
        // "cats-42".
        if (percent(rng) < 75) text += ' ';
    }
    return text;
}

}  // namespace korvanta::testing
