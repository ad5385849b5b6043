// korvanta._native's batch engine: analysis of many texts at once on native threads, without the
// interpreter lock while the threads work. Texts come in as a Python list of str or bytes
// (or None), as an Arrow array or stream of texts (through the Arrow C data and stream
// interfaces), or as a block of lines; results go out as lists of str in input order, as an
// Arrow list-of-string array or stream, or as the block's output lines. The pure-Python
// korvanta.batch wraps this module.

#include "batch/arrow_c_data.hpp"
#include "batch/arrow_input.hpp"
#include "batch/batch_engine.hpp"
#include "batch/term_lines.hpp"
#include "error_translation.hpp"
#include "native/native_module.hpp"
#include "term_list.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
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

// How long the calling thread waits without the interpreter lock before it looks for a signal
// again: Ctrl-C ends a batch within about this much, plus the chunks already running.
constexpr std::chrono::milliseconds signal_check_interval{20};

// Waits until wait_once(signal_check_interval) says it is done, running the Python signal
// handlers (Ctrl-C's raises KeyboardInterrupt) every signal_check_interval with the lock
// held. Returns false, with the handler's exception set, when one raised.
template <typename WaitOnce>
bool wait_checking_signals(WaitOnce wait_once) {
    for (;;) {
        if (PyErr_CheckSignals() != 0) return false;
        bool done = false;
        {
            const py::gil_scoped_release release;
            done = wait_once(signal_check_interval);
        }
        if (done) return true;
    }
}

// Runs the engine over the texts chunk by chunk and calls consume(chunk index, chunk) on this
// thread, in order, as each chunk is done; the interpreter lock is released while waiting.
// Consume returns false to stop early (the remaining chunks are cancelled). A signal handler
// that raises while the call waits (Ctrl-C) cancels the remaining chunks and its exception
// ends the call; the engine stays usable.
template <typename Consume>
void run_in_order(BatchEngine& engine, const std::vector<TextView>& texts, Consume consume,
                  ChunkExtras extras = {}) {
    const std::vector<std::size_t> starts = chunk_starts(texts);
    const std::size_t chunks = starts.size() - 1;
    if (chunks == 0) return;
    std::vector<ChunkTerms> results(chunks);
    // Another Python thread may be running a job on the same engine: wait for it without
    // holding the interpreter lock, which that thread needs to finish.
    std::unique_lock<std::timed_mutex> turn(engine.job_mutex(), std::defer_lock);
    if (!wait_checking_signals([&](std::chrono::milliseconds limit) { return turn.try_lock_for(limit); })) {
        throw py::error_already_set();
    }
    JobGuard guard(engine.pool());
    engine.pool().start(chunks, [&](std::size_t worker, std::size_t chunk) {
        engine.analyze_chunk(worker, texts, starts[chunk], starts[chunk + 1], results[chunk], extras);
    });
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        if (!wait_checking_signals(
                [&](std::chrono::milliseconds limit) { return engine.pool().wait_for(chunk, limit); })) {
            {
                const py::gil_scoped_release release;
                engine.pool().cancel();
                guard.finish();
            }
            throw py::error_already_set();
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
        if (item == Py_None) {  // None gives None, as an Arrow null gives a null list
            views.push_back({{}, false});
            continue;
        }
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
            if (!views[first + t].present) {
                PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(first + t), py::none().release().ptr());
                continue;
            }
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
    for (std::size_t i = 0; i < usable; ++i) {
        if (views[i].present) PyObject_GC_Track(PyList_GET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i)));
    }
    PyObject_GC_Track(out.ptr());
    return out;
}

// ---- Arrow --------------------------------------------------------------------------------

// A list<string> array: the parent owns its validity and list offsets and the child array
// struct; the child owns the string offsets and bytes, so a consumer may move it out.
struct StringsData {
    std::vector<std::int32_t> offsets;
    std::string bytes;
    // As string views instead (for consumers that keep strings as views): 16 bytes per term,
    // and the size of the one data buffer, bytes.
    std::vector<std::uint8_t> views;
    std::int64_t data_size = 0;
    const void* buffers[4] = {nullptr, nullptr, nullptr, nullptr};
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

// Fills out with the list<string> (or list<string_view>) schema of the results; its release
// frees what it made.
void fill_list_schema(ArrowSchema* out, bool views = false) {
    auto data = std::make_unique<ListSchemaData>();
    data->child = ArrowSchema{views ? "vu" : "u", "item", nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
                              release_child_schema, nullptr};
    data->children[0] = &data->child;
    *out = ArrowSchema{"+l", "", nullptr, ARROW_FLAG_NULLABLE, 1, data->children, nullptr,
                       release_list_schema, data.get()};
    data.release();
}

py::object list_schema_capsule() {
    auto schema = std::make_unique<ArrowSchema>();
    fill_list_schema(schema.get());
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

// The texts of an Arrow array, with a type that holds none a TypeError and a malformed
// array or a missing column a ValueError.
ArrowTexts arrow_texts(const ArrowSchema& schema, const ArrowArray& array, const std::optional<std::string>& column) {
    try {
        return read_arrow_texts(schema, array, column);
    } catch (const ArrowTypeError& error) {
        throw py::type_error(error.what());
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
}

// A list<string> array being made: the list's validity and offsets, and the terms.
struct TermLists {
    std::unique_ptr<ListData> list = std::make_unique<ListData>();
    std::unique_ptr<StringsData> strings = std::make_unique<StringsData>();
    std::size_t length = 0;
    std::size_t nulls = 0;
};

constexpr auto int32_limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

[[noreturn]] void too_many_terms() {
    throw std::overflow_error("the terms are too many for one Arrow list<string> array; pass smaller arrays");
}

// Appends a string view of each term (the terms' bytes, one after another, ending at
// term_ends): its length, then the term itself when it has at most 12 bytes, or else its
// first 4 bytes, data buffer 0 and the term's offset in data, where it is appended. Most
// terms are short, so data holds few of their bytes.
template <typename End>
void append_views(std::string_view bytes, const std::vector<End>& term_ends, std::size_t first_end,
                  std::string& data, std::vector<std::uint8_t>& views) {
    std::size_t at = views.size();
    views.resize(at + 16 * (term_ends.size() - first_end));  // zeros: the padding of short terms
    std::size_t begin = 0;
    for (std::size_t term = first_end; term < term_ends.size(); ++term) {
        const auto end = static_cast<std::size_t>(term_ends[term]);
        const auto size = static_cast<std::int32_t>(end - begin);
        std::uint8_t* view = views.data() + at;
        std::memcpy(view, &size, 4);
        if (size <= 12) {
            std::memcpy(view + 4, bytes.data() + begin, static_cast<std::size_t>(size));
        } else {
            const auto offset = static_cast<std::int32_t>(data.size());
            data.append(bytes.substr(begin, end - begin));
            std::memcpy(view + 4, bytes.data() + begin, 4);
            std::memcpy(view + 12, &offset, 4);  // buffer index 0 is at view + 8, already zero
        }
        begin = end;
        at += 16;
    }
}

// The terms of every text as lists, a null list for an absent text; with views, the terms
// are string views. A failing text is reported at row base + texts.row_of(its index).
TermLists terms_of_texts(BatchEngine& engine, const ArrowTexts& arrow, std::size_t base, bool views = false) {
    const std::vector<TextView>& texts = arrow.texts;
    const std::size_t length = texts.size();
    TermLists out;
    out.length = length;
    ListData& list = *out.list;
    StringsData& strings = *out.strings;
    list.offsets.reserve(length + 1);
    list.offsets.push_back(0);
    strings.offsets.push_back(0);
    for (const TextView& text : texts) out.nulls += text.present ? 0 : 1;
    if (out.nulls != 0) {
        list.validity.assign((length + 7) / 8, 0);
        for (std::size_t i = 0; i < length; ++i) {
            if (texts[i].present) list.validity[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
        }
    }
    run_in_order(
        engine, texts,
        [&](std::size_t first, ChunkTerms& chunk) {
            if (chunk.failed != no_text) {
                raise_item_error(base + arrow.row_of(chunk.failed), python::exception_object(chunk.error));
            }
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
                raise_item_error(base + arrow.row_of(chunk.ill_formed), cause);
            }
            // The workers checked the terms, and the chunk's bytes are already one buffer:
            // the caller appends them and shifts the ends into offsets.
            const py::gil_scoped_release release;
            const std::size_t byte_base = strings.bytes.size();
            const std::size_t term_base = views ? strings.views.size() / 16 : strings.offsets.size() - 1;
            if (byte_base + chunk.bytes.size() > int32_limit || term_base + chunk.term_ends.size() >= int32_limit) {
                too_many_terms();
            }
            if (views) {
                append_views(chunk.bytes, chunk.term_ends, 0, strings.bytes, strings.views);
            } else {
                strings.bytes += chunk.bytes;
                for (const std::size_t end : chunk.term_ends) {
                    strings.offsets.push_back(static_cast<std::int32_t>(byte_base + end));
                }
            }
            for (const std::size_t end : chunk.text_ends) {
                list.offsets.push_back(static_cast<std::int32_t>(term_base + end));
            }
            return true;
        },
        {.check_utf8 = true});
    return out;
}

// The lists of a dictionary array's rows from those of its values: each row gets a copy of
// its value's list, and a null row (or a row of a null value) a null list.
TermLists lists_of_rows(const TermLists& values, const ArrowTexts& arrow) {
    const std::size_t rows = arrow.rows;
    TermLists out;
    out.length = rows;
    ListData& list = *out.list;
    StringsData& strings = *out.strings;
    const std::vector<std::int32_t>& value_lists = values.list->offsets;
    const std::vector<std::int32_t>& value_terms = values.strings->offsets;
    const std::string& value_bytes = values.strings->bytes;
    list.offsets.reserve(rows + 1);
    list.offsets.push_back(0);
    strings.offsets.push_back(0);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::int64_t value = arrow.row_values[row];
        if (value == no_value || !arrow.texts[value].present) {
            if (list.validity.empty()) list.validity.assign((rows + 7) / 8, 0xFF);
            list.validity[row >> 3] &= static_cast<std::uint8_t>(~(1u << (row & 7)));
            ++out.nulls;
        } else {
            const std::int32_t first_term = value_lists[value];
            const std::int32_t end_term = value_lists[value + 1];
            const std::int32_t first_byte = value_terms[first_term];
            const std::size_t byte_base = strings.bytes.size();
            if (byte_base + (value_terms[end_term] - first_byte) > int32_limit ||
                strings.offsets.size() + (end_term - first_term) > int32_limit) {
                too_many_terms();
            }
            strings.bytes.append(value_bytes, first_byte, value_terms[end_term] - first_byte);
            for (std::int32_t term = first_term + 1; term <= end_term; ++term) {
                strings.offsets.push_back(static_cast<std::int32_t>(byte_base + (value_terms[term] - first_byte)));
            }
        }
        list.offsets.push_back(static_cast<std::int32_t>(strings.offsets.size() - 1));
    }
    return out;
}

// The terms given by offsets as string views (the offsets then go).
void offsets_to_views(StringsData& strings) {
    std::string bytes;
    bytes.swap(strings.bytes);
    append_views(bytes, strings.offsets, 1, strings.bytes, strings.views);
    strings.offsets.resize(1);
}

// The lists as an Arrow array, which then owns their buffers; with views, of string views
// (made here from the offsets unless they were made as the terms came).
void export_lists(TermLists lists, ArrowArray* out, bool views = false) {
    ListData& list = *lists.list;
    StringsData& strings = *lists.strings;
    if (views && strings.offsets.size() > 1) offsets_to_views(strings);
    const auto term_count = static_cast<std::int64_t>(views ? strings.views.size() / 16 : strings.offsets.size() - 1);
    if (views) {
        strings.data_size = static_cast<std::int64_t>(strings.bytes.size());
        strings.buffers[1] = strings.views.data();
        strings.buffers[2] = strings.bytes.data();
        strings.buffers[3] = &strings.data_size;
    } else {
        strings.buffers[1] = strings.offsets.data();
        strings.buffers[2] = strings.bytes.data();
    }
    list.child = ArrowArray{term_count, 0, 0, views ? 4 : 3, 0, strings.buffers, nullptr, nullptr, release_strings,
                            lists.strings.release()};
    list.children[0] = &list.child;
    list.buffers[0] = lists.nulls == 0 ? nullptr : list.validity.data();
    list.buffers[1] = list.offsets.data();
    *out = ArrowArray{static_cast<std::int64_t>(lists.length), static_cast<std::int64_t>(lists.nulls), 0, 2, 1,
                      list.buffers, list.children, nullptr, release_list, lists.list.release()};
}

// The terms of the array's texts as a list<string> array, one list per row.
void terms_array(BatchEngine& engine, const ArrowSchema& schema, const ArrowArray& array,
                 const std::optional<std::string>& column, std::size_t base, ArrowArray* out, bool views = false) {
    const ArrowTexts texts = arrow_texts(schema, array, column);
    // A dictionary's lists are copied to its rows by offsets, and made views after.
    TermLists lists = terms_of_texts(engine, texts, base, views && !texts.dictionary);
    const py::gil_scoped_release release;
    if (texts.dictionary) lists = lists_of_rows(lists, texts);
    export_lists(std::move(lists), out, views);
}

// The terms of every text of the Arrow array as a list<string> array, nulls kept.
py::tuple terms_of_arrow(BatchEngine& engine, const py::object& schema_capsule, const py::object& array_capsule,
                         const std::optional<std::string>& column) {
    const auto* schema = capsule_pointer<ArrowSchema>(schema_capsule, "arrow_schema");
    // The threads read the array's buffers without the interpreter lock, while another Python
    // thread could import the same capsule and free what it got: the call moves the array out
    // of the capsule first, as the C data interface has a consumer do, and releases it when
    // done, also on an error.
    auto* exported = capsule_pointer<ArrowArray>(array_capsule, "arrow_array");
    if (exported->release == nullptr) throw py::value_error("the Arrow array was already consumed");
    const std::unique_ptr<ArrowArray, void (*)(ArrowArray*)> array(
        new ArrowArray(*exported), [](ArrowArray* moved) {
            moved->release(moved);
            delete moved;
        });
    exported->release = nullptr;
    auto out = std::make_unique<ArrowArray>();
    terms_array(engine, *schema, *array, column, 0, out.get());
    PyObject* capsule = PyCapsule_New(out.get(), "arrow_array", delete_array_capsule);
    if (capsule == nullptr) {
        out->release(out.get());
        throw py::error_already_set();
    }
    out.release();
    return py::make_tuple(list_schema_capsule(), py::reinterpret_steal<py::object>(capsule));
}

// ---- Arrow streams --------------------------------------------------------------------------

// A stream that hands out arrays made beforehand, in order.
struct MadeStream {
    std::vector<ArrowArray> arrays;
    std::size_t next = 0;
    bool views = false;  // list<string_view>, not list<string>
};

int made_stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    try {
        fill_list_schema(out, static_cast<MadeStream*>(stream->private_data)->views);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int made_stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* data = static_cast<MadeStream*>(stream->private_data);
    if (data->next == data->arrays.size()) {
        out->release = nullptr;
        return 0;
    }
    ArrowArray& next = data->arrays[data->next++];
    *out = next;  // moved: the consumer releases it
    next.release = nullptr;
    return 0;
}

const char* made_stream_error(ArrowArrayStream*) { return nullptr; }

void release_made_stream(ArrowArrayStream* stream) {
    auto* data = static_cast<MadeStream*>(stream->private_data);
    for (ArrowArray& array : data->arrays) {
        if (array.release != nullptr) array.release(&array);
    }
    delete data;
    stream->release = nullptr;
}

void delete_stream_capsule(PyObject* capsule) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (stream == nullptr) return;
    if (stream->release != nullptr) stream->release(stream);
    delete stream;
}

// Releases a schema or array of the C data interface when its scope is left.
template <typename T>
struct Released {
    T value{};
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (value.release != nullptr) value.release(&value);
    }
};

[[noreturn]] void stream_failed(ArrowArrayStream& stream, int code) {
    const char* message = stream.get_last_error == nullptr ? nullptr : stream.get_last_error(&stream);
    throw py::value_error("the Arrow stream failed: " + std::string(message != nullptr ? message : std::strerror(code)));
}

// The terms of every text of the stream, as a stream of list<string> arrays (list<string_view>
// with views): one for each of its arrays, so the chunks stay as they came. Failures name the
// row counted over the stream.
py::object terms_of_arrow_stream(BatchEngine& engine, const py::object& stream_capsule,
                                 const std::optional<std::string>& column, bool views) {
    auto* stream = capsule_pointer<ArrowArrayStream>(stream_capsule, "arrow_array_stream");
    if (stream->release == nullptr) throw py::value_error("the Arrow stream was already released");
    Released<ArrowSchema> schema;
    int code = 0;
    {
        // A producer may compute while it answers (a query, a file read): other Python threads
        // run meanwhile, and a producer written in Python takes the lock itself.
        const py::gil_scoped_release release;
        code = stream->get_schema(stream, &schema.value);
    }
    if (code != 0) stream_failed(*stream, code);
    auto made = std::make_unique<MadeStream>();
    made->views = views;
    // Releases the arrays made so far when a later one fails.
    struct ReleaseMade {
        std::unique_ptr<MadeStream>& made;
        ~ReleaseMade() {
            if (!made) return;
            for (ArrowArray& array : made->arrays) {
                if (array.release != nullptr) array.release(&array);
            }
        }
    } release_made{made};
    std::size_t rows = 0;
    while (true) {
        Released<ArrowArray> array;
        {
            const py::gil_scoped_release release;
            code = stream->get_next(stream, &array.value);
        }
        if (code != 0) stream_failed(*stream, code);
        if (array.value.release == nullptr) break;
        made->arrays.push_back(ArrowArray{});
        terms_array(engine, schema.value, array.value, column, rows, &made->arrays.back(), views);
        rows += static_cast<std::size_t>(array.value.length);
    }
    auto result = std::make_unique<ArrowArrayStream>();
    *result = ArrowArrayStream{made_stream_schema, made_stream_next, made_stream_error, release_made_stream,
                               made.release()};
    PyObject* capsule = PyCapsule_New(result.get(), "arrow_array_stream", delete_stream_capsule);
    if (capsule == nullptr) {
        result->release(result.get());
        throw py::error_already_set();
    }
    result.release();
    return py::reinterpret_steal<py::object>(capsule);
}

// ---- Lines ----------------------------------------------------------------------------------

// The lines of a block: the texts between line feeds (a final line feed starts no line), cut
// without the interpreter lock.
std::vector<TextView> lines_of(std::string_view data) {
    const py::gil_scoped_release release;
    std::vector<TextView> lines;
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
    return lines;
}

// Each line of the block (the text between line feeds; a final line feed starts no line)
// gives one output line: its terms separated by spaces, then a line feed.
py::bytes terms_of_lines(BatchEngine& engine, const py::bytes& block) {
    const std::string_view data(PyBytes_AS_STRING(block.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(block.ptr())));
    const std::vector<TextView> lines = lines_of(data);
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

// ---- Formatted lines -------------------------------------------------------------------------

// As terms_of_lines, with each output line written as the format says; the line of the
// block's first text is first_line.
py::bytes formatted_lines(BatchEngine& engine, const py::bytes& block, bool json, const py::bytes& head,
                          std::uint64_t first_line) {
    const std::string_view data(PyBytes_AS_STRING(block.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(block.ptr())));
    const LineFormat format{json, std::string(head), true};
    const std::vector<TextView> lines = lines_of(data);
    std::string out;
    out.reserve(data.size() + (json ? lines.size() * (format.head.size() + 24) : 0));
    run_in_order(engine, lines, [&](std::size_t first, ChunkTerms& chunk) {
        if (chunk.failed != no_text) raise_item_error(chunk.failed, python::exception_object(chunk.error));
        const py::gil_scoped_release release;
        LineWriter writer(format);
        std::size_t term = 0;
        std::size_t begin = 0;
        std::uint64_t line = first_line + first;
        for (const std::size_t text_end : chunk.text_ends) {
            writer.start(out, line++);
            for (; term < text_end; ++term) {
                writer.term(out, std::string_view(chunk.bytes).substr(begin, chunk.term_ends[term] - begin));
                begin = chunk.term_ends[term];
            }
            writer.end(out);
        }
        return true;
    });
    return py::bytes(out);
}

// ---- One document, written as it is analyzed ---------------------------------------------------

// The sink or a signal handler raised: the Python error is kept to be raised again.
struct SinkFailed {};

// Analyzes one text (any object with the buffer protocol: bytes, bytearray, mmap), writing its
// line in the given format to sink(bytes) in pieces of about flush_bytes as the terms come, so
// that a document of any size needs no more memory than its text and one piece. Signal
// handlers run at every piece: Ctrl-C stops the analysis there. The text must be UTF-8.
void stream_document(BatchEngine& engine, const py::buffer& text, const py::object& sink, bool json,
                     const py::bytes& head, std::optional<std::uint64_t> line, std::size_t flush_bytes) {
    // The export lasts for the call: a bytearray cannot be resized or freed under the analysis.
    const py::buffer_info info = text.request();
    const std::string_view view(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize));
    const LineFormat format{json, std::string(head), line.has_value()};
    std::unique_lock<std::timed_mutex> turn(engine.job_mutex(), std::defer_lock);
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
    PyObject* error_traceback = nullptr;
    std::exception_ptr failure;
    {
        const py::gil_scoped_release release;
        turn.lock();  // no job of the pool runs while this thread uses worker 0's analyzer
        std::string out;
        out.reserve(flush_bytes + 4096);
        // Hands the piece to the sink and runs signal handlers; false when either raised.
        auto flush = [&]() {
            const py::gil_scoped_acquire acquire;
            PyObject* piece = PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
            PyObject* result = piece == nullptr ? nullptr : PyObject_CallOneArg(sink.ptr(), piece);
            Py_XDECREF(piece);
            Py_XDECREF(result);
            if (result == nullptr || PyErr_CheckSignals() != 0) {
                PyErr_Fetch(&error_type, &error_value, &error_traceback);
                return false;
            }
            out.clear();
            return true;
        };
        try {
            LineWriter writer(format);
            writer.start(out, line.value_or(0));
            engine.for_each_term(0, view, [&](const TermView& term) {
                writer.term(out, term.text);
                if (out.size() >= flush_bytes && !flush()) throw SinkFailed{};
            });
            writer.end(out);
            flush();
        } catch (const SinkFailed&) {
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (error_type != nullptr) {
        PyErr_Restore(error_type, error_value, error_traceback);
        throw py::error_already_set();
    }
    if (failure) std::rethrow_exception(failure);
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
        .def("arrow", &korvanta::batch::terms_of_arrow, py::arg("schema"), py::arg("array"),
             py::arg("column") = py::none())
        .def("arrow_stream", &korvanta::batch::terms_of_arrow_stream, py::arg("stream"), py::arg("column") = py::none(),
             py::arg("views") = false)
        .def("lines", &korvanta::batch::terms_of_lines, py::arg("block"))
        .def("formatted_lines", &korvanta::batch::formatted_lines, py::arg("block"), py::arg("json"),
             py::arg("head"), py::arg("first_line"))
        .def("stream_document", &korvanta::batch::stream_document, py::arg("text"), py::arg("sink"),
             py::arg("json"), py::arg("head"), py::arg("line"), py::arg("flush_bytes") = std::size_t{1} << 20);
}
