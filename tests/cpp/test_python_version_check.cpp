// The interpreter version test that guards `import _korvanta`.

#include "version_check.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using korvanta::python::interpreter_version_compatible;

struct VersionCase {
    std::string_view runtime;
    bool compatible;
};

TEST(PythonVersionCheck, ComparesRuntimeVersionAgainstCompiledMajorMinor) {
    const VersionCase cases[] = {
        // Same minor release, with or without a patch level and build details.
        {"3.10.14", true},
        {"3.10.13 (main, Jan  1 2024, 00:00:00) [GCC 12.2.0]", true},
        {"3.10", true},
        {"3.10+", true},
        // A longer minor number sharing the prefix must not pass.
        {"3.100.0", false},
        {"3.101", false},
        // Other minor releases and truncated strings.
        {"3.11.4", false},
        {"3.9.18", false},
        {"3.1", false},
        {"3.1.0", false},
        {"", false},
        {"2.10.0", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(interpreter_version_compatible("3.10", row.runtime), row.compatible)
            << "runtime \"" << row.runtime << "\"";
    }
}

TEST(PythonVersionCheck, FollowsTheCompiledVersion) {
    EXPECT_TRUE(interpreter_version_compatible("3.9", "3.9.18"));
    EXPECT_FALSE(interpreter_version_compatible("3.9", "3.10.14"));
    EXPECT_TRUE(interpreter_version_compatible("3.1", "3.1.5"));
    EXPECT_FALSE(interpreter_version_compatible("3.1", "3.10.14"));
}

}  // namespace
