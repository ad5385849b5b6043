/*
 * Turns an Arrow array of texts, or one column of a record batch, into an ArrowTexts whose views
 * point into the Arrow buffers, so those buffers must outlive the result. The array is chosen
 * first, then read either row by row or, for a dictionary, as row indices plus the dictionary's
 * values, with the format string selecting the reader. Row ranges go through window before a
 * reader runs, because the readers take absolute indices that already include the array's offset.
 * Inconsistent data throws std::invalid_argument and an unsupported type ArrowTypeError.
 */
#include "batch/arrow_input.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace korvanta::batch {
namespace {

const char* const expected_types =
    "expected an Arrow array of strings or binaries (format 'u', 'U', 'vu', 'z', 'Z' or 'vz', or a dictionary of "
    "them)";

[[noreturn]] void malformed(const char* what) {
    throw std::invalid_argument(std::string("malformed Arrow array: ") + what);
}

// A missing format becomes an empty view, which equals none of the accepted formats and so ends in
// a type error instead of a read through null.
std::string_view format_of(const ArrowSchema& schema) {
    return schema.format == nullptr ? std::string_view() : std::string_view(schema.format);
}

// Whether the element at the absolute index (the array's own offset included) is not null.
bool is_valid(const ArrowArray& array, std::size_t at) {
    // The bitmap holds one bit per element, lowest bit first: element 10 is bit 2 of byte 1. No
    // bitmap or a null_count of 0 means no nulls, while a null_count of -1, not yet computed,
    // still goes to the bitmap.
    const auto* validity = static_cast<const std::uint8_t*>(array.buffers[0]);
    return validity == nullptr || array.null_count == 0 || ((validity[at >> 3] >> (at & 7)) & 1) != 0;
}

// Checks that rows [start, start + length) lie within the array, and returns the absolute
// index of the first.
std::size_t window(const ArrowArray& array, std::size_t start, std::size_t length, std::int64_t buffers) {
    // The sign checks come before the casts to size_t below, where a negative length would turn
    // into a huge one. The caller gives the number of buffers its reader will index.
    if (array.length < 0 || array.offset < 0 || array.n_buffers < buffers || array.buffers == nullptr) {
        malformed("bad length, offset or buffers");
    }
    // For a column of a batch, start is the batch's offset. With start 2, length 3 and a column of
    // length 5 and offset 4, the check passes (2 + 3 = 5) and the first absolute index is 6.
    if (start + length > static_cast<std::size_t>(array.length)) malformed("a child is shorter than its parent");
    return static_cast<std::size_t>(array.offset) + start;
}

// Offset is the integer type of the offsets buffer, which has one entry more than there are
// elements: text i runs from entry i to entry i + 1. Offsets {0, 3, 3, 7} make texts of 3, 0 and 4
// bytes.
template <typename Offset>
void read_offsets(const ArrowArray& array, std::size_t first, std::size_t length, TextView* out) {
    // Returns before the null check, so an array without rows may come without an offsets buffer.
    if (length == 0) return;
    const auto* offsets = static_cast<const Offset*>(array.buffers[1]);
    const auto* data = static_cast<const char*>(array.buffers[2]);
    if (offsets == nullptr) malformed("no offsets");
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = first + i;
        if (!is_valid(array, at)) {
            out[i].present = false;
            continue;
        }
        const std::int64_t begin = offsets[at];
        const std::int64_t end = offsets[at + 1];
        if (end < begin || begin < 0) malformed("offsets decrease");
        out[i].text = std::string_view(data == nullptr ? "" : data + begin, static_cast<std::size_t>(end - begin));
    }
}

// A view is 16 bytes: the length (int32), then up to 12 bytes of the text itself when it is
// that short, or else a 4-byte prefix, the index of the data buffer and the offset in it.
void read_views(const ArrowArray& array, std::size_t first, std::size_t length, TextView* out) {
    if (length == 0) return;
    const auto* views = static_cast<const unsigned char*>(array.buffers[1]);
    if (views == nullptr) malformed("no views");
    // Buffers: validity, views, the variadic data buffers, then their sizes (int64 each).
    const auto data_buffers = static_cast<std::size_t>(array.n_buffers - 3);
    // The caller's window check guarantees at least 3 buffers, so the count above is not negative
    // and the last index exists. With exactly 3 there are no data buffers, and only views that
    // hold their own text are accepted.
    const auto* sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = first + i;
        if (!is_valid(array, at)) {
            out[i].present = false;
            continue;
        }
        const unsigned char* view = views + 16 * at;
        std::int32_t size = 0;
        // The fields are copied out with memcpy because the view is addressed as plain bytes,
        // which may not be cast to an int32 pointer and read.
        std::memcpy(&size, view, 4);
        if (size < 0) malformed("a view has a negative length");
        // A short text lies in the view itself, right after the length, so the result points into
        // the views buffer and not into a data buffer.
        if (size <= 12) {
            out[i].text = std::string_view(reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(size));
            continue;
        }
        std::int32_t buffer = 0;
        std::int32_t offset = 0;
        std::memcpy(&buffer, view + 8, 4);
        std::memcpy(&offset, view + 12, 4);
        // The buffer index is checked before it is used to look up a size. The offset is widened
        // to 64 bits before the addition, so two large int32 values cannot overflow: offset 90 and
        // length 20 make 110, which a buffer of 100 bytes refuses.
        if (buffer < 0 || static_cast<std::size_t>(buffer) >= data_buffers || offset < 0 ||
            (sizes != nullptr && static_cast<std::int64_t>(offset) + size > sizes[buffer])) {
            malformed("a view points outside its data buffers");
        }
        // Data buffers start at position 2, after validity and views, so a view's buffer 0 is the
        // array's buffer 2.
        const auto* data = static_cast<const char*>(array.buffers[2 + buffer]);
        if (data == nullptr) malformed("a view's data buffer is missing");
        out[i].text = std::string_view(data + offset, static_cast<std::size_t>(size));
    }
}

// Rows [start, start + length) of an array of strings or binaries (not a dictionary).
void read_values(const ArrowSchema& schema, const ArrowArray& array, std::size_t start, std::size_t length,
                 TextView* out) {
    const std::string_view format = format_of(schema);
    // Strings and binaries share one layout and are read alike; binary data is not checked here
    // for being UTF-8.
    if (format == "u" || format == "z") {
        read_offsets<std::int32_t>(array, window(array, start, length, 3), length, out);
    } else if (format == "U" || format == "Z") {
        read_offsets<std::int64_t>(array, window(array, start, length, 3), length, out);
    } else if (format == "vu" || format == "vz") {
        read_views(array, window(array, start, length, 3), length, out);
    } else {
        throw ArrowTypeError(std::string(expected_types) + ", not format '" + std::string(format) + "'");
    }
}

// Index is the integer type of the dictionary's keys. Null rows become no_value, and the other
// keys are checked against the number of values, so the caller can index its tables with them
// directly.
template <typename Index>
void read_indices(const ArrowArray& array, std::size_t first, std::size_t length, std::int64_t values,
                  std::int64_t* out) {
    const auto* indices = static_cast<const Index*>(array.buffers[1]);
    if (indices == nullptr && length != 0) malformed("no dictionary indices");
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = first + i;
        if (!is_valid(array, at)) {
            out[i] = no_value;
            continue;
        }
        // An unsigned 64-bit index too large for int64 turns negative here and is refused by the
        // next check.
        const auto index = static_cast<std::int64_t>(indices[at]);
        if (index < 0 || index >= values) malformed("a dictionary index is out of range");
        out[i] = index;
    }
}

// Rows [start, start + length) of a dictionary array: each row's value index, and the values
// that some row holds.
void read_dictionary(const ArrowSchema& schema, const ArrowArray& array, std::size_t start, std::size_t length,
                     ArrowTexts& out) {
    if (array.dictionary == nullptr) malformed("a dictionary array without its dictionary");
    const ArrowArray& values = *array.dictionary;
    if (values.length < 0) malformed("bad dictionary length");
    const std::size_t first = window(array, start, length, 2);
    out.dictionary = true;
    out.row_values.resize(length);
    const std::string_view format = format_of(schema);
    // The length is checked first so that a longer format is not accepted for its first letter.
    if (format.size() != 1) throw ArrowTypeError("dictionary indices of format '" + std::string(format) + "'");
    switch (format[0]) {
        case 'c': read_indices<std::int8_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'C': read_indices<std::uint8_t>(array, first, length, values.length, out.row_values.data()); break;
        case 's': read_indices<std::int16_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'S': read_indices<std::uint16_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'i': read_indices<std::int32_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'I': read_indices<std::uint32_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'l': read_indices<std::int64_t>(array, first, length, values.length, out.row_values.data()); break;
        case 'L': read_indices<std::uint64_t>(array, first, length, values.length, out.row_values.data()); break;
        default: throw ArrowTypeError("dictionary indices of format '" + std::string(format) + "'");
    }
    const auto value_count = static_cast<std::size_t>(values.length);
    // Texts are stored per dictionary value here, not per row; a row finds its text through
    // row_values.
    out.texts.assign(value_count, TextView{});
    out.first_rows.assign(value_count, no_text);
    // Rows holding values {2, null, 2, 0} of a 3-value dictionary give first_rows {3, no_text, 0}.
    for (std::size_t row = 0; row < length; ++row) {
        const std::int64_t value = out.row_values[row];
        if (value != no_value && out.first_rows[value] == no_text) out.first_rows[value] = row;
    }
    // The row range applies to the indices only, so the dictionary is read whole, from its own
    // start. A dictionary whose values are themselves a dictionary has an index format here and is
    // refused as a type error.
    read_values(*schema.dictionary, values, 0, value_count, out.texts.data());
    // This must follow read_values, which fills in the texts of unused values too.
    for (std::size_t value = 0; value < value_count; ++value) {
        if (out.first_rows[value] == no_text) out.texts[value] = TextView{{}, false};
    }
}

void read_window(const ArrowSchema& schema, const ArrowArray& array, std::size_t start, std::size_t length,
                 ArrowTexts& out) {
    out.rows = length;
    if (schema.dictionary != nullptr) {
        read_dictionary(schema, array, start, length, out);
        return;
    }
    // The readers only clear `present` for null rows and never set it, so they rely on the fresh
    // state each TextView gets here.
    out.texts.assign(length, TextView{});
    read_values(schema, array, start, length, out.texts.data());
}

}  // namespace

// A plain array is read from row 0, as window adds its offset. For a record batch, the column is
// found first, its rows are read, and the batch's own nulls are then laid over the result.
ArrowTexts read_arrow_texts(const ArrowSchema& schema, const ArrowArray& array,
                            const std::optional<std::string>& column) {
    if (array.length < 0 || array.offset < 0) malformed("bad length or offset");
    const auto length = static_cast<std::size_t>(array.length);
    ArrowTexts out;
    if (format_of(schema) != "+s") {
        if (column) {
            throw ArrowTypeError("a column is named, but the Arrow array is not a record batch (format '" +
                                 std::string(format_of(schema)) + "')");
        }
        read_window(schema, array, 0, length, out);
        return out;
    }
    // A record batch: one column of it, whose rows are offset by the batch's own offset.
    if (schema.n_children != array.n_children || array.n_children < 0) malformed("struct children differ");
    std::string names;
    std::int64_t chosen = -1;
    for (std::int64_t i = 0; i < schema.n_children; ++i) {
        const char* name = schema.children[i]->name == nullptr ? "" : schema.children[i]->name;
        names += (i == 0 ? "'" : ", '") + std::string(name) + "'";
        // The loop does not stop at a match, since the names are collected for the error message;
        // of several columns with the requested name the last is taken. Without a requested name,
        // a column is chosen only if it is the only one.
        if (column ? *column == name : schema.n_children == 1) chosen = i;
    }
    if (chosen < 0) {
        throw std::invalid_argument(column ? "no column named '" + *column + "'; the columns are " + names
                                           : "name the column to analyze (column=...); the columns are " + names);
    }
    // The batch's offset goes in as the start row, and window adds the column's own offset to it.
    read_window(*schema.children[chosen], *array.children[chosen], static_cast<std::size_t>(array.offset), length,
                out);
    // A null row of the batch itself is a null text.
    if (array.null_count != 0 && array.n_buffers >= 1 && array.buffers != nullptr && array.buffers[0] != nullptr) {
        for (std::size_t row = 0; row < length; ++row) {
            if (is_valid(array, static_cast<std::size_t>(array.offset) + row)) continue;
            // In a dictionary the null is set on the row, not on the text, because other rows may
            // share the same value.
            if (out.dictionary) {
                out.row_values[row] = no_value;
            } else {
                out.texts[row].present = false;
            }
        }
        // A value held only by null rows is not analyzed.
        if (out.dictionary) {
            // The first row of a value may have just become null, so first_rows is built anew.
            // With row values {0, 0, 1} and batch row 0 null, it changes from {0, 2} to {1, 2}.
            std::vector<std::size_t> first_rows(out.texts.size(), no_text);
            for (std::size_t row = 0; row < length; ++row) {
                const std::int64_t value = out.row_values[row];
                if (value != no_value && first_rows[value] == no_text) first_rows[value] = row;
            }
            for (std::size_t value = 0; value < first_rows.size(); ++value) {
                if (first_rows[value] == no_text) out.texts[value] = TextView{{}, false};
            }
            out.first_rows = std::move(first_rows);
        }
    }
    return out;
}

}  // namespace korvanta::batch
