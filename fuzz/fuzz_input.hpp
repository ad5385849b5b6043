#pragma once

// Splits one fuzz input into settings and text: the settings come off the front a byte at a
// time (zero once the input runs out), so a small change of the input changes one setting,
// and the rest of the bytes are the text. Lists of words are read as lines of the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    // Bit `bit` of a settings byte taken earlier.
    static bool flag(std::uint8_t settings, int bit) { return ((settings >> bit) & 1) != 0; }

    // The next line (up to a line feed, which is dropped), or everything left.
    std::string_view line() {
        const std::size_t end = rest_.find('\n');
        const std::string_view taken = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return taken;
    }

    // Up to `count` lines.
    std::vector<std::string> lines(std::size_t count) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < count && !rest_.empty(); ++i) taken.emplace_back(line());
        return taken;
    }

    // Everything not yet taken.
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

}  // namespace korvanta::fuzz
