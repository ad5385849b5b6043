#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_korvanta, module) {
    module.doc() = "Python bindings for the korvanta English analysis library";
}
