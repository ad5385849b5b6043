#include "term_list.hpp"

#include <algorithm>
#include <cstring>

namespace py = pybind11;

namespace korvanta::python {
namespace {

bool is_ascii(std::string_view bytes) {
    unsigned char high = 0;
    for (const char c : bytes) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// A new reference, or nullptr with the Python error set. Decoding ASCII copies the bytes
// into a new compact ASCII str, which is done here without the decoder's scans; strings of
// no or one byte, and all others, go through the decoder, which hands out the interpreter's
// shared strings of one character.
PyObject* new_str(std::string_view utf8) {
    if (utf8.size() > 1 && is_ascii(utf8)) {
        PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127);
        if (text != nullptr) std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
        return text;
    }
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
}

}  // namespace

TermListBuilder::~TermListBuilder() {
    for (PyObject* item : items_) Py_DECREF(item);
}

void TermListBuilder::append(std::string_view utf8) {
    // Room first, so that a failed growth cannot lose a new reference.
    if (items_.size() == items_.capacity()) items_.reserve(std::max<std::size_t>(64, 2 * items_.capacity()));
    PyObject* text = new_str(utf8);
    if (text == nullptr) throw py::error_already_set();
    items_.push_back(text);
}

py::list TermListBuilder::take() {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items_.size()));
    if (list == nullptr) throw py::error_already_set();
    // The list steals each reference.
    for (std::size_t i = 0; i < items_.size(); ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), items_[i]);
    items_.clear();
    return py::reinterpret_steal<py::list>(list);
}

py::list term_list(const std::vector<std::string>& terms) {
    TermListBuilder builder;
    for (const std::string& term : terms) builder.append(term);
    return builder.take();
}

}  // namespace korvanta::python
