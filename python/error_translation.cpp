// Library errors whose message is not UTF-8 (a rule statement or a file path in Latin-1, for
// example) would reach Python with no message at all: pybind11's standard translation decodes
// the message strictly and the failed decoding loses it. This translator takes over for those
// messages only, with the same exception types, and shows each undecodable byte as a \xNN escape.
// Every other exception goes on to pybind11's standard translation untouched.

#include "error_translation.hpp"

#include <pybind11/pybind11.h>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace korvanta::python {
namespace {

bool is_utf8(const char* message) {
    PyObject* decoded = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "strict");
    if (decoded == nullptr) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(decoded);
    return true;
}

void set_escaped_error(PyObject* type, const char* message) {
    PyErr_SetObject(type, text_with_escapes(message).ptr());
}

// The exception types of pybind11's standard translation, most derived first.
PyObject* python_type_of(const std::exception& error) {
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr ||
        dynamic_cast<const std::range_error*>(&error) != nullptr) {
        return PyExc_ValueError;
    }
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return PyExc_IndexError;
    if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return PyExc_OverflowError;
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return PyExc_MemoryError;
    return PyExc_RuntimeError;
}

void translate_undecodable_messages(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const py::builtin_exception&) {
        throw;  // pybind11's own exceptions carry their Python type
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::nested_exception&) {
        throw;  // pybind11 chains the inner exceptions itself
    } catch (const std::exception& error) {
        if (is_utf8(error.what())) throw;
        set_escaped_error(python_type_of(error), error.what());
    }
}

}  // namespace

py::str text_with_escapes(std::string_view bytes) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::object exception_object(const std::exception_ptr& error) {
    PyObject* type = PyExc_RuntimeError;
    const char* message = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        type = python_type_of(caught);
        message = caught.what();
    } catch (...) {
    }
    return py::reinterpret_steal<py::object>(PyObject_CallOneArg(type, text_with_escapes(message).ptr()));
}

void register_error_translation() { py::register_local_exception_translator(&translate_undecodable_messages); }

}  // namespace korvanta::python
