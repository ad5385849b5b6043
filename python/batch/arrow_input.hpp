#pragma once

// The texts of an Arrow array handed over through the C data interface, as views into the
// producer's buffers (nothing is copied): string and binary arrays of 32-bit and 64-bit
// offsets, string and binary views, dictionary arrays of any of those, and one column of a
// struct array (a record batch). Nothing here touches Python; the caller keeps the array
// alive while the views are in use.

#include "batch/arrow_c_data.hpp"
#include "batch/batch_engine.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanta::batch {

// The array's type is not one of texts (a type error for the caller), as opposed to
// std::invalid_argument for an array whose buffers contradict its type.
class ArrowTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::int64_t no_value = -1;

// The texts of an array, in one of two forms. A plain array gives one text per row. A
// dictionary array gives one text per dictionary value, with each row's value index in
// row_values (no_value for a null row): each distinct value is then analyzed once. A value
// no row uses is left absent, so that only texts a row holds are analyzed.
struct ArrowTexts {
    std::vector<TextView> texts;
    bool dictionary = false;
    std::vector<std::int64_t> row_values;  // per row, when dictionary
    std::vector<std::size_t> first_rows;   // per value, when dictionary: the first row that holds it
    std::size_t rows = 0;

    // The row a failure of texts[index] is reported at.
    std::size_t row_of(std::size_t index) const { return dictionary ? first_rows[index] : index; }
};

// Reads the array; column names the struct field to read when the array is a struct (a
// record batch), and may be empty when the struct has exactly one field. Throws
// ArrowTypeError for a type that holds no texts, std::invalid_argument for a malformed array.
ArrowTexts read_arrow_texts(const ArrowSchema& schema, const ArrowArray& array, const std::optional<std::string>& column);

}  // namespace korvanta::batch
