#pragma once

// The import-time interpreter check. Kept free of Python.h so that it can be unit tested
// without an interpreter: the module passes in the "MAJOR.MINOR" it was compiled for and
// the interpreter's full version string.

#include <string_view>

namespace korvanta::python {

// True when the runtime version string starts with the compiled "MAJOR.MINOR" and the
// character after it, if any, is not a decimal digit (so "3.10" does not accept "3.100").
inline bool interpreter_version_compatible(std::string_view compiled, std::string_view runtime) {
    if (runtime.substr(0, compiled.size()) != compiled) {
        return false;
    }
    if (runtime.size() == compiled.size()) {
        return true;
    }
    const char next = runtime[compiled.size()];
    return next < '0' || next > '9';
}

}  // namespace korvanta::python
