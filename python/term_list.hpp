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

// The str objects of one batch call's short ASCII terms, shared by all its lists: a few
// thousand words make up most of any text, so handing out one str per distinct term saves
// an allocation and a copy for each repeat now, a free when the results go, and the memory
// of millions of equal strings meanwhile. The cache is direct-mapped and bounded: a term
// that meets another in its slot replaces it. Other terms (non-ASCII, long, one character)
// are made as TermListBuilder makes them, and so is every term in reference mode.
class SharedTermStrings {
public:
    // Slots for about the distinct terms of expected_bytes of text, at most 65,536.
    explicit SharedTermStrings(std::size_t expected_bytes);
    SharedTermStrings(const SharedTermStrings&) = delete;
    SharedTermStrings& operator=(const SharedTermStrings&) = delete;
    ~SharedTermStrings();

    // A new reference to the term's str. Throws pybind11::error_already_set with the Python
    // error (MemoryError, UnicodeDecodeError) when the str cannot be made.
    PyObject* str(std::string_view utf8);

private:
    static constexpr std::size_t not_shared = static_cast<std::size_t>(-1);
    // The term's slot, or not_shared for a term made on its own each time.
    std::size_t slot_of(std::string_view utf8) const;

    std::vector<PyObject*> slots_;
    bool enabled_;
};

// A list with the str of every term, in order.
pybind11::list term_list(const std::vector<std::string>& terms);

}  // namespace korvanta::python
