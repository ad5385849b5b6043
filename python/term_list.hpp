#pragma once

// Lists of terms as Python lists of str, made with the C API directly: the hot path of
// analyze_terms, where a pybind11 cast and a list append per term cost more than the term.
// Each str is the one PyUnicode_DecodeUTF8 gives for the bytes, so the results, and the
// UnicodeDecodeError for bytes that are not UTF-8 (text given as bytes may leave such
// terms), stay those of a decode per term; well-formed terms take a shorter road to it.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::python {

// Collects the str of each term in order; take() hands them over as one list, made at its
// final size. Everything not handed over is released when the builder goes, also when an
// error ends the call.
class TermListBuilder {
public:
    TermListBuilder() = default;
    TermListBuilder(const TermListBuilder&) = delete;
    TermListBuilder& operator=(const TermListBuilder&) = delete;
    ~TermListBuilder();

    // Throws pybind11::error_already_set with the Python error (MemoryError,
    // UnicodeDecodeError) when the str cannot be made.
    void append(std::string_view utf8);

    pybind11::list take();

private:
    std::vector<PyObject*> items_;
};

// A list with the str of every term, in order.
pybind11::list term_list(const std::vector<std::string>& terms);

}  // namespace korvanta::python
