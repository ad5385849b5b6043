#pragma once

// Lists of terms as Python lists of str, made with the C API directly: the hot path of
// analyze_terms, where a pybind11 cast and a list append per term cost more than the term.
// Each str is the one PyUnicode_DecodeUTF8 gives for the bytes, so the results, and the
// UnicodeDecodeError for bytes that are not UTF-8 (text given as bytes may leave such
// terms), stay those of a decode per term; well-formed terms take a shorter road to it.

#include "short_term_words.hpp"

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

// Asks the processor to fetch the cache line at address into its caches, without waiting for
// it. GCC drops __builtin_prefetch in the loops that use this (the address comes from a hash),
// so on x86 the instruction is written out.
inline void prefetch_line(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

// The str objects of one batch call's short terms (2 to 23 bytes, ASCII or not), shared by
// all its lists: a few thousand words make up most of any text, so handing out one str per
// distinct term saves an allocation and a copy for each repeat now, a free when the results
// go, and the memory of millions of equal strings meanwhile. The cache is direct-mapped and
// bounded: a term that meets another in its slot replaces it. Each slot keeps its term's
// words beside the str, so finding a term reads only the slot. Other terms (one byte, or
// longer) are made as TermListBuilder makes them, and so is every term in reference mode.
//
// The references handed out for a slot's str are counted in the slot, and added to the str's
// own count a few evictions after it leaves the slot, or when the table is settled: the str of
// a repeating term is seldom in the processor's cache, and writing its count at every repeat,
// or at once when it leaves, would wait for it.
// So nothing that holds the references handed out may be released before settle() or the
// table's end; until then a str's count is below its number of references. (No Python code
// can reach the lists while they are made.)
class SharedTermStrings {
public:
    // Slots for about the distinct terms of expected_bytes of text, at most 65,536.
    explicit SharedTermStrings(std::size_t expected_bytes);
    SharedTermStrings(const SharedTermStrings&) = delete;
    SharedTermStrings& operator=(const SharedTermStrings&) = delete;
    ~SharedTermStrings();

    // A new reference to the str of a term with this ShortTermWords::hash_of, counted in the
    // str by settle() at the latest (see above). Throws pybind11::error_already_set with the
    // Python error (MemoryError, UnicodeDecodeError) when the str cannot be made.
    PyObject* str(std::string_view utf8, std::uint64_t hash);

    // Asks the processor to fetch the slot of the term with this hash_of, for a term a few
    // places ahead of the one being looked up: a repeating term's slot is seldom in the cache,
    // and loads of several slots in flight at once overlap their waits.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) prefetch_line(&slots_[hash >> (64 - slot_bits_)]);
    }

    // Adds the references handed out so far to their strs' counts.
    void settle();

private:
    struct Slot {
        ShortTermWords words;
        PyObject* text = nullptr;   // the table's reference, or nullptr
        Py_ssize_t handed_out = 0;  // references handed out and not yet counted in text
    };
    static void count_handed_out(Slot& slot);
    // A str that left its slot, with the count its references still owe it: the change to
    // its count waits a few evictions, while the processor fetches the str, which is seldom
    // in its cache.
    struct Evicted {
        PyObject* text = nullptr;
        Py_ssize_t change = 0;
    };
    void evict(Slot& slot);
    static void apply(Evicted& evicted);

    std::vector<Slot> slots_;
    static constexpr std::size_t evicted_delay = 8;
    std::array<Evicted, evicted_delay> evicted_{};
    std::size_t next_evicted_ = 0;
    unsigned slot_bits_ = 0;
    bool enabled_;
};

// A list with the str of every term, in order.
pybind11::list term_list(const std::vector<std::string>& terms);

}  // namespace korvanta::python
