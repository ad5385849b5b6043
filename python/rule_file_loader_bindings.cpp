// The library's rule file loading as the korvanta tools use it (rule_file_loader.hpp), on the
// "query" submodule beside the specified RewriteLoader.
//
// A load runs with the interpreter lock held and asks the interpreter for pending signals as
// its interrupt check, so Ctrl-C stops a long load with KeyboardInterrupt (the signal handler's
// exception ends the load as it propagates out of the check).

#include "bindings.hpp"
#include "list_property.hpp"

#include <korvanta/query/rule_file_loader.hpp>
#include <korvanta/query/rule_warnings.hpp>

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvanta::python {

using query::RuleFileLoader;
using query::RuleFileSet;
using query::RuleFileStamp;
using query::RuleLoadLimits;

void define_rule_file_loader_bindings(py::module_& submodule) {
    const RuleLoadLimits limit_defaults;
    py::class_<RuleLoadLimits>(submodule, "RuleLoadLimits")
        .def(py::init([](std::size_t max_files, std::size_t max_statements) {
                 return RuleLoadLimits{max_files, max_statements};
             }),
             py::arg("max_files") = limit_defaults.max_files,
             py::arg("max_statements") = limit_defaults.max_statements)
        .def_readwrite("max_files", &RuleLoadLimits::max_files)
        .def_readwrite("max_statements", &RuleLoadLimits::max_statements)
        .def(py::self == py::self)
        .def("__repr__", [](const RuleLoadLimits& limits) {
            return "RuleLoadLimits(max_files=" + std::to_string(limits.max_files) +
                   ", max_statements=" + std::to_string(limits.max_statements) + ")";
        });

    py::class_<RuleFileStamp>(submodule, "RuleFileStamp")
        .def(py::init([](std::string file, std::int64_t size, std::int64_t modified_ns) {
                 return RuleFileStamp{std::move(file), size, modified_ns};
             }),
             py::arg("file") = std::string(), py::arg("size") = -1, py::arg("modified_ns") = -1)
        .def_readwrite("file", &RuleFileStamp::file)
        .def_readwrite("size", &RuleFileStamp::size)
        .def_readwrite("modified_ns", &RuleFileStamp::modified_ns)
        .def(py::self == py::self)
        .def("__hash__", [](const RuleFileStamp& stamp) {
            return py::hash(py::make_tuple(stamp.file, stamp.size, stamp.modified_ns));
        })
        .def("__repr__", [](const RuleFileStamp& stamp) {
            return py::str("RuleFileStamp({!r}, size={}, modified_ns={})")
                .format(text_with_escapes(stamp.file), stamp.size, stamp.modified_ns);
        });

    py::class_<RuleFileSet> file_set(submodule, "RuleFileSet");
    file_set.def(py::init<>());
    def_list_property(file_set, "rules", &RuleFileSet::rules);
    def_list_property(file_set, "files", &RuleFileSet::files);

    py::class_<RuleFileLoader>(submodule, "RuleFileLoader")
        .def(py::init([](const RuleLoadLimits& limits) {
                 return RuleFileLoader(limits, [] {
                     if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                     return false;
                 });
             }),
             py::arg("limits") = limit_defaults)
        .def_property_readonly("limits", &RuleFileLoader::limits)
        // As RewriteLoader.load_file: the path as str or bytes, its bytes taken as they are.
        .def("load", [](const RuleFileLoader& loader, std::string_view path) {
            return loader.load(std::filesystem::path(std::string(path)));
        }, py::arg("path"));

    submodule.def("rule_files_changed", &query::rule_files_changed, py::arg("files"));
    submodule.def("current_stamps", &query::current_stamps, py::arg("files"));
    submodule.def("validation_error_warning", &query::validation_error_warning, py::arg("result"));

    py::class_<query::RuleHint>(submodule, "RuleHint")
        .def(py::init<>())
        .def_readwrite("name", &query::RuleHint::name)
        .def_readwrite("file", &query::RuleHint::file)
        .def_readwrite("line", &query::RuleHint::line)
        .def_readwrite("message", &query::RuleHint::message)
        .def(py::self == py::self);
    submodule.def("rule_hints", &query::rule_hints, py::arg("rules"), py::arg("validation"), py::arg("analyzer"));
    // The file's content as bytes, taken as they are; paths as str or bytes, as RuleFileLoader.load.
    submodule.def("file_hints", [](const std::string& file, const py::bytes& content) {
        return query::file_hints(file, std::string_view(content));
    }, py::arg("file"), py::arg("content"));
    submodule.def("rule_file_hints", &query::rule_file_hints, py::arg("files"));
}

}  // namespace korvanta::python
