// Rule sources and located load errors of the "query" submodule: the records that say
// where a loaded rule was written, and the exception classes that say where a load failed.
//
// The exception classes derive from ValueError and RuntimeError, the classes a plain load
// raises for the same faults, and carry the location as attributes named like those of
// SyntaxError (filename, lineno, statement), plus column.

#include "bindings.hpp"
#include "list_property.hpp"

#include <korvanta/query/rewrite_load_error.hpp>
#include <korvanta/query/rewrite_source.hpp>
#include <korvanta/query/rule_file_loader.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvanta::python {
namespace {

using query::IncludeSite;
using query::InvalidRewriteError;
using query::LocatedRewrite;
using query::RewriteDefinition;
using query::RewriteFileError;
using query::RewriteSource;

// The exception classes live as long as the process: the module that defines them is
// never unloaded, and a translator may run at any time after definition.
PyObject* invalid_rewrite_error_class = nullptr;
PyObject* rewrite_file_error_class = nullptr;
PyObject* rule_file_encoding_error_class = nullptr;
PyObject* rule_load_limit_error_class = nullptr;

PyObject* define_exception_class(py::module_& submodule, const char* name, PyObject* base) {
    // Class attributes give an instance made by hand the same attributes, all None.
    py::dict defaults;
    for (const char* attribute : {"filename", "lineno", "column", "colno", "statement", "description"}) {
        defaults[attribute] = py::none();
    }
    const std::string qualified = py::str(submodule.attr("__name__")).cast<std::string>() + "." + name;
    PyObject* cls = PyErr_NewException(qualified.c_str(), base, defaults.ptr());
    if (cls == nullptr) throw py::error_already_set();
    submodule.attr(name) = py::reinterpret_borrow<py::object>(cls);
    return cls;
}

// Raises the given class with the error's message and location. A load error for the file
// given to the load itself has no statement: lineno, column and statement stay None.
void raise_located(PyObject* cls, const std::exception& error, const RewriteSource& where) {
    // Rule files and their paths need not be UTF-8: such bytes are shown escaped.
    py::object instance = py::reinterpret_borrow<py::object>(cls)(text_with_escapes(error.what()));
    instance.attr("filename") = text_with_escapes(where.file);
    if (where.line != 0) {
        instance.attr("lineno") = py::int_(where.line);
        instance.attr("column") = py::int_(where.column);
        instance.attr("statement") = text_with_escapes(where.statement);
    }
    // A file that is not UTF-8 is located at a byte, not at a statement: its column is also
    // SyntaxError's colno, which the other errors leave None.
    if (cls == rule_file_encoding_error_class) instance.attr("colno") = py::int_(where.column);
    // The error as one line, as every tool shows it: "FILE:LINE: message".
    instance.attr("description") = text_with_escapes(query::describe_load_error(error));
    PyErr_SetObject(cls, instance.ptr());
}

void translate_located_errors(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const query::RuleFileEncodingError& located) {
        raise_located(rule_file_encoding_error_class, located, located.where());
    } catch (const query::RuleLoadLimitError& located) {
        raise_located(rule_load_limit_error_class, located, located.where());
    } catch (const InvalidRewriteError& located) {
        raise_located(invalid_rewrite_error_class, located, located.where());
    } catch (const RewriteFileError& located) {
        raise_located(rewrite_file_error_class, located, located.where());
    }
}

}  // namespace

void define_rewrite_source_bindings(py::module_& submodule) {
    const IncludeSite site_defaults;
    py::class_<IncludeSite>(submodule, "IncludeSite")
        .def(py::init<>())
        .def(py::init([](std::string file, std::size_t line) { return IncludeSite{std::move(file), line}; }),
             py::arg("file") = site_defaults.file, py::arg("line") = site_defaults.line)
        .def_readwrite("file", &IncludeSite::file)
        .def_readwrite("line", &IncludeSite::line);

    const RewriteSource source_defaults;
    py::class_<RewriteSource> source(submodule, "RewriteSource");
    source.def(py::init<>())
        .def(py::init([](std::string file, std::size_t line, std::size_t column, std::string statement,
                         std::vector<IncludeSite> include_chain) {
                 return RewriteSource{std::move(file), line, column, std::move(statement),
                                      std::move(include_chain)};
             }),
             py::arg("file") = source_defaults.file, py::arg("line") = source_defaults.line,
             py::arg("column") = source_defaults.column, py::arg("statement") = source_defaults.statement,
             py::arg("include_chain") = source_defaults.include_chain)
        .def_readwrite("file", &RewriteSource::file)
        .def_readwrite("line", &RewriteSource::line)
        .def_readwrite("column", &RewriteSource::column)
        .def_readwrite("statement", &RewriteSource::statement);
    def_list_property(source, "include_chain", &RewriteSource::include_chain);

    const LocatedRewrite located_defaults;
    py::class_<LocatedRewrite>(submodule, "LocatedRewrite")
        .def(py::init<>())
        .def(py::init([](RewriteDefinition definition, RewriteSource where) {
                 return LocatedRewrite{std::move(definition), std::move(where)};
             }),
             py::arg("definition") = located_defaults.definition, py::arg("source") = located_defaults.source)
        .def_readwrite("definition", &LocatedRewrite::definition)
        .def_readwrite("source", &LocatedRewrite::source);

    invalid_rewrite_error_class = define_exception_class(submodule, "InvalidRewriteError", PyExc_ValueError);
    rewrite_file_error_class = define_exception_class(submodule, "RewriteFileError", PyExc_RuntimeError);
    rule_file_encoding_error_class =
        define_exception_class(submodule, "RuleFileEncodingError", invalid_rewrite_error_class);
    rule_load_limit_error_class = define_exception_class(submodule, "RuleLoadLimitError", invalid_rewrite_error_class);
    py::register_local_exception_translator(&translate_located_errors);
    define_rule_file_loader_bindings(submodule);
}

}  // namespace korvanta::python
