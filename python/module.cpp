// Entry point of the _korvanta extension module.
//
// pybind11's module macro does what initialization needs, in order: it refuses an
// interpreter whose version does not begin with the compiled "MAJOR.MINOR" followed by a
// non-digit (with the ImportError "Python version mismatch: ..."; tests/cpp/
// test_python_version_check.cpp runs that very check), sets up pybind11's shared state, and
// defines the module with create and exec slots, keeping a cache of executed modules so that
// a second execution in the same interpreter reuses the first instead of defining the
// classes again. That cache came with pybind11 3.0.1 (3.0.0 compiles this file but defines
// the classes anew on every execution), so 3.0.1 is the oldest release the build accepts.

#include "bindings.hpp"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_korvanta, module) {
    // Classes carry no docstrings; pybind11 would otherwise give each enumeration one
    // listing its members. The setting holds while `options` lives.
    py::options options;
    options.disable_enum_members_docstring();
    module.doc() = "Python bindings for the korvanta English analysis library";
    korvanta::python::register_error_translation();
    korvanta::python::define_analysis_bindings(module);
    korvanta::python::define_query_bindings(module);
}
