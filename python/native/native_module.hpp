#pragma once

// The parts of korvanta._native, the one native module beside _korvanta: the batch engine
// (batch/batch_module.cpp) and the option tables with the fast path status
// (options/option_table_module.cpp), defined in this order by native/native_module.cpp.

#include <pybind11/pybind11.h>

namespace korvanta::python {

// Engine and ItemError: many texts at once on native threads; korvanta.batch is the front.
void define_batch_bindings(pybind11::module_& module);

// The option tables, their text forms, and the fast paths' status, for korvanta.options and
// korvanta.diagnostics.
void define_option_table_bindings(pybind11::module_& module);

}  // namespace korvanta::python
