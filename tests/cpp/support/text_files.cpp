/*
 * Collects and reads files for tests over real text and reports the memory they may use, with no
 * state between calls. A missing root, a file that does not open or an absent memory figure gives
 * an empty or zero result.
 */
#include "support/text_files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvanta::testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> text_files_under(const std::vector<std::string>& roots,
                                                    const std::vector<std::string>& extensions) {
    std::vector<std::filesystem::path> files;
    for (const std::string& root : roots) {
        if (root.empty() || !std::filesystem::is_directory(root)) continue;
        std::filesystem::recursive_directory_iterator it(
            root, std::filesystem::directory_options::skip_permission_denied);
        for (; it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == ".git" || name == "build" || name == ".venv" ||
                                       name == "site-packages" || name == "__pycache__")) {
                // Stops the next increment from entering this folder; continue alone would skip
                // just the entry. Roots themselves are not tested by name, so a root called build
                // is still walked.
                it.disable_recursion_pending();
                continue;
            }
            // The extension includes its dot and is compared by case: ".txt" matches, "txt" and
            // ".TXT" do not.
            if (it->is_regular_file() &&
                std::find(extensions.begin(), extensions.end(), it->path().extension().string()) !=
                    extensions.end()) {
                files.push_back(it->path());
            }
        }
    }
    // Directory order is unspecified, so sorting makes runs repeatable. Overlapping roots list a
    // file twice.
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kibibytes = 0;
    std::string unit;
    // Each turn reads a name, a number and a unit: "MemAvailable: 2048 kB" returns 2097152.
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:") return kibibytes * 1024;
    }
    return 0;
}

}  // namespace korvanta::testing
