#include "term_list.hpp"

#include "text/ascii_bytes.hpp"
#include "text/fast_paths.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace py = pybind11;

namespace korvanta::python {
namespace {

// Calls visit(code point) for each character of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF) and returns true; false at the first irregular byte.
template <typename Visit>
bool for_each_code_point(std::string_view utf8, Visit visit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    auto continuation = [&](std::size_t at, unsigned low = 0x80, unsigned high = 0xBF) {
        return at < size && bytes[at] >= low && bytes[at] <= high;
    };
    for (std::size_t i = 0; i < size;) {
        const unsigned lead = bytes[i];
        if (lead < 0x80) {
            visit(lead);
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1)) return false;
            visit((lead & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu));
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(i + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) ||
                !continuation(i + 2)) {
                return false;
            }
            visit((lead & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu));
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(i + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) ||
                !continuation(i + 2) || !continuation(i + 3)) {
                return false;
            }
            visit((lead & 0x07u) << 18 | (bytes[i + 1] & 0x3Fu) << 12 | (bytes[i + 2] & 0x3Fu) << 6 |
                  (bytes[i + 3] & 0x3Fu));
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// A new reference, or nullptr with the Python error set. Decoding copies the characters
// into a new compact str of the narrowest kind that holds the largest, which is done here
// in two passes over the bytes (count and largest, then the copy) without the decoder's
// growing buffer. Strings of one character below U+0100 go through the decoder, which hands
// out the interpreter's shared ones, and so do bytes that are not well-formed UTF-8, so
// that the error is the decoder's own.
PyObject* new_str(std::string_view utf8) {
    // With python_strings off every term goes through the interpreter's own decoder.
    if (!detail::fast_path_on(detail::FastPath::python_strings)) {
        return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
    }
    if (utf8.size() > 1 && detail::is_ascii(utf8)) {
        PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127);
        if (text != nullptr) std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
        return text;
    }
    Py_ssize_t length = 0;
    Py_UCS4 largest = 0;
    const bool well_formed = for_each_code_point(utf8, [&](Py_UCS4 code_point) {
        ++length;
        largest = std::max(largest, code_point);
    });
    // One character below U+0100 is one of the interpreter's shared strings.
    if (well_formed && (length > 1 || largest > 0xFF)) {
        PyObject* text = PyUnicode_New(length, largest);
        if (text == nullptr) return nullptr;
        const int kind = PyUnicode_KIND(text);
        void* data = PyUnicode_DATA(text);
        Py_ssize_t index = 0;
        for_each_code_point(utf8, [&](Py_UCS4 code_point) { PyUnicode_WRITE(kind, data, index++, code_point); });
        return text;
    }
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
}

}  // namespace

SharedTermStrings::SharedTermStrings(std::size_t expected_bytes) : enabled_(detail::fast_path_on(detail::FastPath::python_strings)) {
    if (!enabled_) return;
    // About one slot per 16 bytes of text, as a power of two between 256 and 65,536.
    slot_bits_ = 8;
    while (slot_bits_ < 16 && (std::size_t{16} << slot_bits_) < expected_bytes) ++slot_bits_;
    slots_.assign(std::size_t{1} << slot_bits_, Slot{});
}

SharedTermStrings::~SharedTermStrings() {
    for (Evicted& evicted : evicted_) apply(evicted);
    for (Slot& slot : slots_) {
        count_handed_out(slot);
        Py_XDECREF(slot.text);
    }
}

PyObject* SharedTermStrings::str(std::string_view utf8, std::uint64_t hash) {
    if (!enabled_ || !ShortTermWords::fits(utf8.size())) {
        PyObject* text = new_str(utf8);
        if (text == nullptr) throw py::error_already_set();
        return text;
    }
    const ShortTermWords words(utf8.data(), utf8.size());
    Slot& slot = slots_[hash >> (64 - slot_bits_)];
    if (slot.text != nullptr && slot.words == words) {
        ++slot.handed_out;
        return slot.text;
    }
    // Bytes that are not UTF-8 raise here and leave the slot as it was.
    PyObject* text = new_str(utf8);
    if (text == nullptr) throw py::error_already_set();
    evict(slot);
    // The table's reference and the one handed out.
    Py_INCREF(text);
    slot = {words, text, 0};
    return text;
}

void SharedTermStrings::evict(Slot& slot) {
    if (slot.text == nullptr) return;
    Evicted& oldest = evicted_[next_evicted_];
    next_evicted_ = (next_evicted_ + 1) % evicted_delay;
    apply(oldest);
    // The references handed out, less the table's own.
    oldest = {slot.text, slot.handed_out - 1};
    prefetch_line(slot.text);
}

void SharedTermStrings::apply(Evicted& evicted) {
    if (evicted.text == nullptr) return;
    PyObject* text = std::exchange(evicted.text, nullptr);
    const Py_ssize_t change = std::exchange(evicted.change, 0);
#ifdef Py_REF_DEBUG
    // A debug interpreter keeps a total of all counts, so one change at a time there.
    for (Py_ssize_t i = 0; i < change; ++i) Py_INCREF(text);
    if (change < 0) Py_DECREF(text);
#else
    if (change < 0) {
        Py_DECREF(text);
    } else {
        Py_SET_REFCNT(text, Py_REFCNT(text) + change);
    }
#endif
}

void SharedTermStrings::count_handed_out(Slot& slot) {
    if (slot.handed_out == 0) return;
#ifdef Py_REF_DEBUG
    // A debug interpreter keeps a total of all counts, so one increment at a time there.
    for (; slot.handed_out > 0; --slot.handed_out) Py_INCREF(slot.text);
#else
    Py_SET_REFCNT(slot.text, Py_REFCNT(slot.text) + slot.handed_out);
    slot.handed_out = 0;
#endif
}

void SharedTermStrings::settle() {
    for (Evicted& evicted : evicted_) apply(evicted);
    for (Slot& slot : slots_) count_handed_out(slot);
}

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
