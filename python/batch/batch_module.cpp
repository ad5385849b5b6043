// korvanta._native's batch engine: analysis of many texts at once on native threads, without the
// interpreter lock while the threads work. Texts come in as a Python list of str or bytes,
// as an Arrow string array (through the Arrow C data interface), or as a block of lines;
// results go out as lists of str in input order, as an Arrow list-of-string array, or as
// the block's output lines. The pure-Python korvanta.batch wraps this module.

#include "batch/arrow_c_data.hpp"
#include "batch/batch_engine.hpp"
#include "error_translation.hpp"
#include "native/native_module.hpp"
#include "term_list.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvanta::batch {
namespace {

PyObject* item_error_type = nullptr;

// ItemError(index, cause): the text at index failed; cause is the exception the per-text
// operation raises for it, or None when the caller is to find it by making that call.
[[noreturn]] void raise_item_error(std::size_t index, const py::object& cause) {
    const py::tuple arguments = py::make_tuple(index, cause);
    PyErr_SetObject(item_error_type, arguments.ptr());
    throw py::error_already_set();
}

// The UnicodeDecodeError that decoding the bytes raises, or None when they are UTF-8.
py::object decode_error(std::string_view bytes) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
    if (text != nullptr) {
        Py_DECREF(text);
        return py::none();
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return py::reinterpret_steal<py::object>(value);
}

// Runs the engine over the texts chunk by chunk and calls consume(chunk index, chunk) on this
// thread, in order, as each chunk is done; the interpreter lock is released while waiting.
// Consume returns false to stop early (the remaining chunks are cancelled).
template <typename Consume>
void run_in_order(BatchEngine& engine, const std::vector<TextView>& texts, Consume consume,
                  ChunkExtras extras = {}) {
    const std::vector<std::size_t> starts = chunk_starts(texts);
    const std::size_t chunks = starts.size() - 1;
    if (chunks == 0) return;
    std::vector<ChunkTerms> results(chunks);
    // Another Python thread may be running a job on the same engine: wait for it without
    // holding the interpreter lock, which that thread needs to finish.
    std::unique_lock<std::mutex> turn(engine.job_mutex(), std::defer_lock);
    {
        const py::gil_scoped_release release;
        turn.lock();
    }
    JobGuard guard(engine.pool());
    engine.pool().start(chunks, [&](std::size_t worker, std::size_t chunk) {
        engine.analyze_chunk(worker, texts, starts[chunk], starts[chunk + 1], results[chunk], extras);
    });
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        {
            const py::gil_scoped_release release;
            engine.pool().wait_for(chunk);
        }
        if (!consume(starts[chunk], results[chunk])) {
            const py::gil_scoped_release release;
            engine.pool().cancel();
            guard.finish();
            return;
        }
        ChunkTerms().bytes.swap(results[chunk].bytes);  // done with it: free it now
        std::vector<std::size_t>().swap(results[chunk].term_ends);
        std::vector<std::uint64_t>().swap(results[chunk].term_hashes);
    }
    const py::gil_scoped_release release;
    guard.finish();
}

// Settles the shared strings when its scope is left by an exception.
struct SettleWhenUnwinding {
    python::SharedTermStrings& strings;
    const int exceptions_before = std::uncaught_exceptions();
    ~SettleWhenUnwinding() {
        if (std::uncaught_exceptions() > exceptions_before) strings.settle();
    }
};

// The characters of a str that is not ASCII and has no UTF-8 form yet, for the threads to
// encode without the interpreter lock (they only read them, and the list keeps the str);
// data is null for other strs, which have UTF-8 bytes to view.
FixedWidthText unencoded_characters(PyObject* text) {
#if PY_VERSION_HEX < 0x030C0000
    // A str made by the old C API may not have its characters in place yet.
    if (PyUnicode_READY(text) != 0) {
        PyErr_Clear();
        return {};
    }
#endif
    if (!PyUnicode_IS_COMPACT(text) || PyUnicode_IS_ASCII(text) ||
        reinterpret_cast<PyCompactUnicodeObject*>(text)->utf8 != nullptr) {
        return {};
    }
    return {PyUnicode_DATA(text), static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)),
            static_cast<unsigned>(PyUnicode_KIND(text))};
}

// Each text's terms as a list of str, exactly as the per-text operations make them. Texts
// are str, bytes or bytearray, as the per-text operations take them.
py::list terms_of_list(BatchEngine& engine, const py::list& caller_texts) {
    // The threads read the items without the interpreter lock, while another Python thread
    // may change or clear the caller's list: they read a list of the call's own, which holds
    // a reference to every item, so the result is that of the list as the call found it.
    const auto texts = py::reinterpret_steal<py::list>(
        PyList_GetSlice(caller_texts.ptr(), 0, PyList_GET_SIZE(caller_texts.ptr())));
    if (!texts) throw py::error_already_set();
    const std::size_t count = texts.size();
    std::vector<TextView> views;
    views.reserve(count);
    std::deque<std::string> copies;
    // Items before the first one that is neither bytes nor a str with a UTF-8 form.
    std::size_t usable = count;
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(i));
        Py_ssize_t size = 0;
        const char* data = nullptr;
        if (PyUnicode_Check(item)) {
            if (const FixedWidthText characters = unencoded_characters(item); characters.data != nullptr) {
                views.push_back({{}, true, characters});
                continue;
            }
            // An ASCII str is its own UTF-8 form, and others keep theirs once made, so the view
            // lives as long as the list.
            data = PyUnicode_AsUTF8AndSize(item, &size);
            if (data == nullptr) PyErr_Clear();
        } else if (PyBytes_Check(item)) {
            data = PyBytes_AS_STRING(item);
            size = PyBytes_GET_SIZE(item);
        } else if (PyByteArray_Check(item)) {
            // A bytearray can change under a running thread, so the threads get a copy.
            const std::string& copy = copies.emplace_back(PyByteArray_AS_STRING(item),
                                                          static_cast<std::size_t>(PyByteArray_GET_SIZE(item)));
            data = copy.data();
            size = static_cast<Py_ssize_t>(copy.size());
        }
        if (data == nullptr) {
            usable = i;
            break;
        }
        views.push_back({std::string_view(data, static_cast<std::size_t>(size)), true});
    }
    // Until the result is handed back no Python code can reach it, so it and its lists stay
    // out of the cyclic garbage collector's sight while they are made (they hold only str,
    // and no cycle can form through them before the caller has them): otherwise each
    // collection that falls within the call walks the part of the result made so far, and
    // on a large batch that is most of the calling thread's time. They are all tracked
    // again before the call returns, so the caller gets ordinary lists.
    py::list out(usable);
    PyObject_GC_UnTrack(out.ptr());
    std::size_t text_bytes = 0;
    for (std::size_t i = 0; i < usable; ++i) text_bytes += views[i].size_estimate();
    // Declared after out, so that it settles its counts before out could release anything.
    python::SharedTermStrings strings(text_bytes);
    constexpr std::size_t lookahead = 8;
    run_in_order(engine, views, [&](std::size_t first, ChunkTerms& chunk) {
        // Hashed by the workers: the calling thread only looks the terms up, and fetches each
        // term's slot a few terms ahead.
        const std::vector<std::uint64_t>& hashes = chunk.term_hashes;
        std::size_t term = 0;
        std::size_t begin = 0;
        for (std::size_t t = 0; t < chunk.text_ends.size(); ++t) {
            // The list is made at its final size; one left part-filled by an error holds
            // nulls in its empty places, which its release skips.
            auto terms = py::reinterpret_steal<py::list>(
                PyList_New(static_cast<Py_ssize_t>(chunk.text_ends[t] - term)));
            if (!terms) throw py::error_already_set();
            PyObject_GC_UnTrack(terms.ptr());
            // A list left part-made by an error is released on the way out, and the
            // references it holds must be counted first.
            const SettleWhenUnwinding settle_first{strings};
            try {
                for (Py_ssize_t place = 0; term < chunk.text_ends[t]; ++term, ++place) {
                    if (term + lookahead < hashes.size()) strings.prefetch(hashes[term + lookahead]);
                    const std::size_t end = chunk.term_ends[term];
                    PyList_SET_ITEM(terms.ptr(), place,
                                    strings.str(std::string_view(chunk.bytes).substr(begin, end - begin), hashes[term]));
                    begin = end;
                }
            } catch (py::error_already_set& error) {
                raise_item_error(first + t, error.value());
            }
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(first + t), terms.release().ptr());
        }
        if (chunk.failed != no_text) raise_item_error(chunk.failed, py::none());
        return true;
    }, {.hash_terms = true});
    if (usable < count) raise_item_error(usable, py::none());
    for (std::size_t i = 0; i < usable; ++i) PyObject_GC_Track(PyList_GET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i)));
    PyObject_GC_Track(out.ptr());
    return out;
}

// ---- Arrow --------------------------------------------------------------------------------

// A list<string> array: the parent owns its validity and list offsets and the child array
// struct; the child owns the string offsets and bytes, so a consumer may move it out.
struct StringsData {
    std::vector<std::int32_t> offsets;
    std::string bytes;
    const void* buffers[3] = {nullptr, nullptr, nullptr};
};

struct ListData {
    std::vector<std::uint8_t> validity;
    std::vector<std::int32_t> offsets;
    const void* buffers[2] = {nullptr, nullptr};
    ArrowArray child{};
    ArrowArray* children[1] = {nullptr};
};

void release_strings(ArrowArray* array) {
    delete static_cast<StringsData*>(array->private_data);
    array->release = nullptr;
}

void release_list(ArrowArray* array) {
    auto* data = static_cast<ListData*>(array->private_data);
    if (data->child.release != nullptr) data->child.release(&data->child);
    delete data;
    array->release = nullptr;
}

struct ListSchemaData {
    ArrowSchema child{};
    ArrowSchema* children[1] = {nullptr};
};

void release_child_schema(ArrowSchema* schema) { schema->release = nullptr; }

void release_list_schema(ArrowSchema* schema) {
    auto* data = static_cast<ListSchemaData*>(schema->private_data);
    if (data->child.release != nullptr) data->child.release(&data->child);
    delete data;
    schema->release = nullptr;
}

void delete_schema_capsule(PyObject* capsule) {
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, "arrow_schema"));
    if (schema == nullptr) return;
    if (schema->release != nullptr) schema->release(schema);
    delete schema;
}

void delete_array_capsule(PyObject* capsule) {
    auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, "arrow_array"));
    if (array == nullptr) return;
    if (array->release != nullptr) array->release(array);
    delete array;
}

py::object list_schema_capsule() {
    auto schema = std::make_unique<ArrowSchema>();
    auto data = std::make_unique<ListSchemaData>();
    data->child = ArrowSchema{"u", "item", nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
                              release_child_schema, nullptr};
    data->children[0] = &data->child;
    *schema = ArrowSchema{"+l", "", nullptr, ARROW_FLAG_NULLABLE, 1, data->children, nullptr,
                          release_list_schema, data.get()};
    data.release();
    PyObject* capsule = PyCapsule_New(schema.get(), "arrow_schema", delete_schema_capsule);
    if (capsule == nullptr) {
        schema->release(schema.get());
        throw py::error_already_set();
    }
    schema.release();
    return py::reinterpret_steal<py::object>(capsule);
}

template <typename T>
T* capsule_pointer(const py::object& capsule, const char* name) {
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), name);
    if (pointer == nullptr) throw py::error_already_set();
    return static_cast<T*>(pointer);
}

// The texts of a string, large-string, binary or large-binary array; a null is not present.
std::vector<TextView> arrow_texts(const ArrowSchema& schema, const ArrowArray& array) {
    const std::string_view format = schema.format == nullptr ? "" : schema.format;
    const bool large = format == "U" || format == "Z";
    if (!(large || format == "u" || format == "z") || schema.dictionary != nullptr) {
        throw py::type_error("expected an Arrow array of strings (format 'u' or 'U'), not format '" +
                             std::string(format) + "'");
    }
    if (array.n_buffers != 3 || array.length < 0 || array.offset < 0) {
        throw py::value_error("malformed Arrow string array");
    }
    const auto* validity = static_cast<const std::uint8_t*>(array.buffers[0]);
    const auto* data = static_cast<const char*>(array.buffers[2]);
    const auto length = static_cast<std::size_t>(array.length);
    const auto offset = static_cast<std::size_t>(array.offset);
    std::vector<TextView> texts(length);
    if (length == 0) return texts;
    if (array.buffers[1] == nullptr) throw py::value_error("malformed Arrow string array");
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = offset + i;
        if (validity != nullptr && array.null_count != 0 && ((validity[at >> 3] >> (at & 7)) & 1) == 0) {
            texts[i].present = false;
            continue;
        }
        std::int64_t begin = 0;
        std::int64_t end = 0;
        if (large) {
            begin = static_cast<const std::int64_t*>(array.buffers[1])[at];
            end = static_cast<const std::int64_t*>(array.buffers[1])[at + 1];
        } else {
            begin = static_cast<const std::int32_t*>(array.buffers[1])[at];
            end = static_cast<const std::int32_t*>(array.buffers[1])[at + 1];
        }
        if (end < begin || begin < 0) throw py::value_error("malformed Arrow string array");
        texts[i].text = std::string_view(data == nullptr ? "" : data + begin, static_cast<std::size_t>(end - begin));
    }
    return texts;
}

// The terms of every text of the Arrow array as a list<string> array, nulls kept.
py::tuple terms_of_arrow(BatchEngine& engine, const py::object& schema_capsule, const py::object& array_capsule) {
    const auto* schema = capsule_pointer<ArrowSchema>(schema_capsule, "arrow_schema");
    const auto* array = capsule_pointer<ArrowArray>(array_capsule, "arrow_array");
    const std::vector<TextView> texts = arrow_texts(*schema, *array);
    const std::size_t length = texts.size();

    auto list = std::make_unique<ListData>();
    auto strings = std::make_unique<StringsData>();
    list->offsets.reserve(length + 1);
    list->offsets.push_back(0);
    strings->offsets.push_back(0);
    std::size_t nulls = 0;
    for (const TextView& text : texts) nulls += text.present ? 0 : 1;
    if (nulls != 0) {
        list->validity.assign((length + 7) / 8, 0);
        for (std::size_t i = 0; i < length; ++i) {
            if (texts[i].present) list->validity[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
        }
    }
    constexpr auto int32_limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    run_in_order(
        engine, texts,
        [&](std::size_t first, ChunkTerms& chunk) {
            if (chunk.failed != no_text) raise_item_error(chunk.failed, python::exception_object(chunk.error));
            if (chunk.ill_formed != no_text) {
                // A term of bytes that are not UTF-8 (from ill-formed input) cannot be a
                // string, as it cannot be a str for the per-text operation: the first such
                // term of the text gives the decoder's error.
                const std::size_t text = chunk.ill_formed - first;
                std::size_t term = text == 0 ? 0 : chunk.text_ends[text - 1];
                std::size_t begin = term == 0 ? 0 : chunk.term_ends[term - 1];
                py::object cause = py::none();
                for (; term < chunk.text_ends[text] && cause.is_none(); ++term) {
                    cause = decode_error(std::string_view(chunk.bytes).substr(begin, chunk.term_ends[term] - begin));
                    begin = chunk.term_ends[term];
                }
                raise_item_error(chunk.ill_formed, cause);
            }
            // The workers checked the terms, and the chunk's bytes are already one buffer:
            // the caller appends them and shifts the ends into offsets.
            const py::gil_scoped_release release;
            const std::size_t byte_base = strings->bytes.size();
            const std::size_t term_base = strings->offsets.size() - 1;
            if (byte_base + chunk.bytes.size() > int32_limit || term_base + chunk.term_ends.size() >= int32_limit) {
                throw std::overflow_error("the terms are too many for one Arrow list<string> array; "
                                          "pass smaller arrays");
            }
            strings->bytes += chunk.bytes;
            for (const std::size_t end : chunk.term_ends) {
                strings->offsets.push_back(static_cast<std::int32_t>(byte_base + end));
            }
            for (const std::size_t end : chunk.text_ends) {
                list->offsets.push_back(static_cast<std::int32_t>(term_base + end));
            }
            return true;
        },
        {.check_utf8 = true});

    auto out = std::make_unique<ArrowArray>();
    strings->buffers[1] = strings->offsets.data();
    strings->buffers[2] = strings->bytes.data();
    const auto term_count = static_cast<std::int64_t>(strings->offsets.size() - 1);
    list->child = ArrowArray{term_count, 0, 0, 3, 0, strings->buffers, nullptr, nullptr, release_strings,
                             strings.get()};
    strings.release();
    list->children[0] = &list->child;
    list->buffers[0] = nulls == 0 ? nullptr : list->validity.data();
    list->buffers[1] = list->offsets.data();
    *out = ArrowArray{static_cast<std::int64_t>(length), static_cast<std::int64_t>(nulls), 0, 2, 1, list->buffers,
                      list->children, nullptr, release_list, list.get()};
    list.release();
    PyObject* capsule = PyCapsule_New(out.get(), "arrow_array", delete_array_capsule);
    if (capsule == nullptr) {
        out->release(out.get());
        throw py::error_already_set();
    }
    out.release();
    return py::make_tuple(list_schema_capsule(), py::reinterpret_steal<py::object>(capsule));
}

// ---- Lines ----------------------------------------------------------------------------------

// Each line of the block (the text between line feeds; a final line feed starts no line)
// gives one output line: its terms separated by spaces, then a line feed.
py::bytes terms_of_lines(BatchEngine& engine, const py::bytes& block) {
    const std::string_view data(PyBytes_AS_STRING(block.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(block.ptr())));
    std::vector<TextView> lines;
    {
        const py::gil_scoped_release release;
        std::size_t begin = 0;
        while (begin < data.size()) {
            const std::size_t end = data.find('\n', begin);
            if (end == std::string_view::npos) {
                lines.push_back({data.substr(begin), true});
                break;
            }
            lines.push_back({data.substr(begin, end - begin), true});
            begin = end + 1;
        }
    }
    std::string out;
    out.reserve(data.size());
    run_in_order(engine, lines, [&](std::size_t, ChunkTerms& chunk) {
        if (chunk.failed != no_text) raise_item_error(chunk.failed, python::exception_object(chunk.error));
        const py::gil_scoped_release release;
        std::size_t term = 0;
        std::size_t begin = 0;
        for (const std::size_t text_end : chunk.text_ends) {
            for (const std::size_t first_term = term; term < text_end; ++term) {
                if (term != first_term) out += ' ';
                out.append(chunk.bytes, begin, chunk.term_ends[term] - begin);
                begin = chunk.term_ends[term];
            }
            out += '\n';
        }
        return true;
    });
    return py::bytes(out);
}

}  // namespace
}  // namespace korvanta::batch

void korvanta::python::define_batch_bindings(py::module_& module) {
    using korvanta::EnglishAnalyzerOptions;
    using korvanta::TermExtractionOptions;
    using korvanta::batch::BatchEngine;

    korvanta::batch::item_error_type =
        PyErr_NewException("korvanta._native.ItemError", PyExc_Exception, nullptr);
    if (korvanta::batch::item_error_type == nullptr) throw py::error_already_set();
    module.add_object("ItemError", py::reinterpret_borrow<py::object>(korvanta::batch::item_error_type));

    py::class_<BatchEngine>(module, "Engine")
        // The option records are _korvanta's classes (the settings make them from the option
        // table), so the engine names no option of its own.
        .def(py::init([](std::size_t threads, const EnglishAnalyzerOptions& analyzer,
                         std::optional<TermExtractionOptions> extraction) {
                 if (threads < 1) throw py::value_error("threads must be at least 1");
                 return std::make_unique<BatchEngine>(analyzer, std::move(extraction), threads);
             }),
             py::arg("threads"), py::arg("analyzer"), py::arg("extraction") = py::none())
        .def_property_readonly("threads", &BatchEngine::threads)
        .def("terms", &korvanta::batch::terms_of_list, py::arg("texts"))
        .def("arrow", &korvanta::batch::terms_of_arrow, py::arg("schema"), py::arg("array"))
        .def("lines", &korvanta::batch::terms_of_lines, py::arg("block"));
}
