// Runs a fuzz target without libFuzzer: with "--random N" first on N seeded pseudo-random
// inputs biased towards the bytes the parsers and text primitives care about, then on each
// file, or directory of files, named on the command line. Exits non-zero only through the
// target's own abort().
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Runs the target on a file, or on every file of a directory (in name order), if it exists.
void run_path(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) run_path(file);
        return;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    run(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

}  // namespace

int main(int argc, char** argv) {
    int first_path = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--random") == 0) {
        std::mt19937 random(12345);
        const long count = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < count; ++i) run(random_input(random));
        std::cout << "ran " << count << " random inputs\n";
        first_path = 3;
    }
    for (int i = first_path; i < argc; ++i) run_path(argv[i]);
    return 0;
}
