// korvanta._native: what the pure-Python package adds beside _korvanta, in one native module
// that links the library once: the batch engine and the option tables.

#include "error_translation.hpp"
#include "native/native_module.hpp"

#include <pybind11/pybind11.h>

PYBIND11_MODULE(_native, module) {
    module.doc() = "The native parts of the korvanta package beside _korvanta: the batch engine (see "
                   "korvanta.batch), the option tables (korvanta.options) and the fast paths "
                   "(korvanta.fast_paths)";
    // The option records are _korvanta's classes.
    pybind11::module_::import("_korvanta");
    korvanta::python::register_error_translation();
    korvanta::python::define_option_table_bindings(module);
    korvanta::python::define_batch_bindings(module);
}
