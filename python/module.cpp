// Entry point of the _korvanta extension module.
//
// This is pybind11's multi-phase initialization written out by hand rather than through
// PYBIND11_MODULE, so that the interpreter version test is our own testable function
// (version_check.hpp) and runs before anything else. Everything after the check mirrors
// what the macro does: shared pybind11 state, a module definition with create and exec
// slots, and pybind11's cache of executed modules so that a second execution in the same
// interpreter reuses the first instead of defining the classes again.

#include "bindings.hpp"
#include "version_check.hpp"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

constexpr const char* compiled_python_version =
    PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

void define_module(py::module_& module) {
    // Classes carry no docstrings; pybind11 would otherwise give each enumeration one
    // listing its members. The setting holds while `options` lives.
    py::options options;
    options.disable_enum_members_docstring();
    module.doc() = "Python bindings for the korvanta English analysis library";
    korvanta::python::register_error_translation();
    korvanta::python::define_analysis_bindings(module);
    korvanta::python::define_query_bindings(module);
}

int execute_module(PyObject* module_object) {
    try {
        py::detail::ensure_internals();
        auto module = py::reinterpret_borrow<py::module_>(module_object);
        if (py::detail::get_cached_module(module.attr("__spec__").attr("name")) == nullptr) {
            define_module(module);
            py::detail::cache_completed_module(module);
        }
        return 0;
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return -1;
}

}  // namespace

PYBIND11_PLUGIN_IMPL(_korvanta) {
    const char* runtime_version = Py_GetVersion();
    if (!korvanta::python::interpreter_version_compatible(compiled_python_version, runtime_version)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, "
                     "but the interpreter version is incompatible: %s.",
                     compiled_python_version, runtime_version);
        return nullptr;
    }
    try {
        py::detail::ensure_internals();
        // Both must outlive the interpreter's use of the definition, hence static.
        static py::detail::slots_array slots = py::detail::init_slots(&execute_module);
        static PyModuleDef definition{
            /* m_base */ PyModuleDef_HEAD_INIT,
            /* m_name */ "_korvanta",
            /* m_doc */ nullptr,
            /* m_size */ 0,
            /* m_methods */ nullptr,
            /* m_slots */ slots.data(),
            /* m_traverse */ nullptr,
            /* m_clear */ nullptr,
            /* m_free */ nullptr};
        return PyModuleDef_Init(&definition);
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return nullptr;
}
