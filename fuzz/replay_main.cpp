// Runs a fuzz target without libFuzzer: on each file named on the command line, or with
// "--random N" on N seeded pseudo-random inputs biased towards the bytes the parsers and
// text primitives care about. Exits non-zero only through the target's own abort().
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string random_input(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "a", "Z", "s", "'s", " ", "\t", "\n", "\r\n", ";", "#", "\"", "+", "-", ":", "_",
        "->", "=>", "~>", "include", "include \"", "ing", "ed", "ational", "\xC3\xA9", "\xE2\x80\x99",
        "\xEF\xBC\x87", "\xEF\xAC\x81", "\xF0\x9D\x90\x80", "\xE1\xA0\xA0", "\xFF", "\xC3", "\x00", "1"};
    std::string input;
    const auto count = random() % 24;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (random() % 4 == 0) {
            input += static_cast<char>(random() % 256);
        } else {
            input += pieces[random() % pieces.size()];
        }
    }
    return input;
}

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--random") == 0) {
        std::mt19937 random(12345);
        const long count = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < count; ++i) run(random_input(random));
        std::cout << "ran " << count << " random inputs\n";
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        run(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    return 0;
}
