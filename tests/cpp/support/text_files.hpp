#pragma once

// Text files on this machine for the differential tests that run over real text: the files of
// a folder tree with chosen extensions, read whole, and the machine's available memory for the
// tests that need gigabytes.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanta::testing {

// The whole file, bytes as they are; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The regular files below each existing root whose extension is one of extensions, sorted. Build
// output, virtual environments, installed packages, caches and .git are left out, and folders
// that cannot be read are skipped.
std::vector<std::filesystem::path> text_files_under(const std::vector<std::string>& roots,
                                                    const std::vector<std::string>& extensions);

// MemAvailable from /proc/meminfo in bytes; 0 when it cannot be read.
std::size_t available_memory_bytes();

}  // namespace korvanta::testing
