// The interpreter version check that guards `import _korvanta` is pybind11's own, from its
// module macro. Here that very check runs against a stand-in interpreter: the macro calls
// Py_GetVersion and PyErr_Format unqualified, so functions of those names in this namespace
// take the interpreter's place and record what would be raised.

#include <pybind11/detail/common.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace stand_in {

// An exception class of its own type, so that the macro's PyErr_Format call finds only the
// stand-in below.
struct ExceptionClass {};
ExceptionClass import_error;
ExceptionClass* PyExc_ImportError = &import_error;

std::string interpreter_version;
std::string raised;

const char* Py_GetVersion() {
    return interpreter_version.c_str();
}

PyObject* PyErr_Format(ExceptionClass* exception_class, const char* format, ...) {
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    raised = exception_class == &import_error ? std::string("ImportError: ") + message : message;
    return nullptr;
}

// What the module's init function does first: null with an error raised when refused.
PyObject* check_as_the_module_does() {
    PYBIND11_CHECK_PYTHON_VERSION
    static int accepted = 0;
    return reinterpret_cast<PyObject*>(&accepted);
}

}  // namespace stand_in

namespace {

struct VersionCase {
    std::string runtime;
    bool accepted;
};

TEST(PythonVersionCheck, RefusesOtherMinorVersionsWithTheMismatchMessage) {
    ASSERT_EQ(PY_MAJOR_VERSION, 3);
    ASSERT_EQ(PY_MINOR_VERSION, 10);
    const VersionCase cases[] = {
        // Same minor release, with or without a patch level and build details.
        {"3.10.14", true},
        {"3.10.13 (main, Jan  1 2024, 00:00:00) [GCC 12.2.0]", true},
        {"3.10", true},
        // A longer minor number sharing the prefix must not pass.
        {"3.100.0", false},
        {"3.101", false},
        // Other minor releases and truncated strings.
        {"3.11.4", false},
        {"3.9.18", false},
        {"3.1", false},
        {"", false},
    };
    for (const VersionCase& row : cases) {
        stand_in::interpreter_version = row.runtime;
        stand_in::raised.clear();
        const bool accepted = stand_in::check_as_the_module_does() != nullptr;
        EXPECT_EQ(accepted, row.accepted) << "runtime \"" << row.runtime << "\"";
        EXPECT_EQ(stand_in::raised,
                  row.accepted ? std::string()
                               : "ImportError: Python version mismatch: module was compiled for Python 3.10, "
                                 "but the interpreter version is incompatible: " + row.runtime + ".")
            << "runtime \"" << row.runtime << "\"";
    }
}

}  // namespace
