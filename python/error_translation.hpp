#pragma once

// The one translation of library errors to Python errors, for every native module: the
// exception types of pybind11's standard translation (std::invalid_argument and the other
// logic and range errors as ValueError, std::out_of_range as IndexError, std::overflow_error as
// OverflowError, std::bad_alloc as MemoryError, anything else as RuntimeError), with a message
// that is not UTF-8 kept, its undecodable bytes shown as \xNN escapes.

#include <pybind11/pybind11.h>

#include <exception>
#include <string_view>

namespace korvanta::python {

// Lets library errors whose message is not UTF-8 reach Python with that message, the
// undecodable bytes escaped, under the exception type pybind11 would give them.
void register_error_translation();

// The exception object that translation gives for an exception caught elsewhere (on a worker
// thread, say), for the caller to raise or chain.
pybind11::object exception_object(const std::exception_ptr& error);

// The text of bytes meant to be UTF-8, with every byte that is not shown as a \xNN escape:
// for messages and file names, which must reach Python whatever their encoding.
pybind11::str text_with_escapes(std::string_view bytes);

}  // namespace korvanta::python
