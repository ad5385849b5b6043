#pragma once

// Read-write properties for the list fields of bound records.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <utility>
#include <vector>

namespace korvanta::python {

// The getter returns a new list of copies rather than views into the owner's vector:
// views would dangle as soon as the owner's list is replaced by assignment, and a copy
// makes in-place changes of the returned list harmless, like the other properties.
template <typename Record, typename Element, typename... Options>
void def_list_property(pybind11::class_<Record, Options...>& cls, const char* name,
                       std::vector<Element> Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return record.*field; },
        [field](Record& record, std::vector<Element> value) { record.*field = std::move(value); });
}

}  // namespace korvanta::python
