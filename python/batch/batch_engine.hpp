#pragma once

// Analysis of many texts on a pool of native threads. Each thread has its own analyzer (and
// extractor), built once with the engine and reused for every text it analyzes. Texts are
// cut into chunks; a chunk's terms are collected into one byte buffer with their ends, so
// that the caller can turn them into Python lists, Arrow buffers or output lines in input
// order while the threads go on with later chunks. Nothing here touches Python.

#include "batch/thread_pool.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_extractor.hpp>
#include <korvanta/term_visitor.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::batch {

inline constexpr std::size_t no_text = std::numeric_limits<std::size_t>::max();

// The terms of a run of consecutive texts. Two threads mostly fill neighbouring chunks at the
// same time, each writing its vectors' ends at every term: a chunk starts on a cache line of
// its own, so that those writes never share a line with the neighbour's.
struct alignas(64) ChunkTerms {
    std::string bytes;                  // every term's bytes, one after another
    std::vector<std::size_t> term_ends;  // where each term ends in bytes
    std::vector<std::size_t> text_ends;  // how many terms the chunk holds after each text
    // ShortTermWords::hash_of each term, when the caller asked for them.
    std::vector<std::uint64_t> term_hashes;
    // The first text (counted over the whole batch) whose analysis threw, or no_text.
    std::size_t failed = no_text;
    std::exception_ptr error;
    // The first text with a term that is not UTF-8, when the caller asked for the check (its
    // terms are in the chunk), or no_text.
    std::size_t ill_formed = no_text;
};

// Characters of 1, 2 or 4 bytes each, as a Python str keeps them. A str whose UTF-8 form
// Python has not made yet is handed over this way and made UTF-8 by the thread that analyzes
// it: the calling thread then neither encodes it nor leaves a UTF-8 copy on the caller's str.
struct FixedWidthText {
    const void* data = nullptr;
    std::size_t length = 0;  // in characters
    unsigned width = 0;      // bytes per character: 1, 2 or 4
};

// A text that is absent (an Arrow null) has no data; it yields no terms. A text whose
// fixed_width.data is set is those characters, and text is not used.
struct TextView {
    std::string_view text;
    bool present = true;
    FixedWidthText fixed_width{};

    // The text's size in bytes, or about that for fixed-width characters (for sizing chunks).
    std::size_t size_estimate() const {
        return fixed_width.data != nullptr ? fixed_width.length * fixed_width.width : text.size();
    }
};

// Appends the UTF-8 form of the characters to out and returns true, or returns false when
// one of them is a surrogate, which has none (out then holds part of the text).
bool append_utf8(const FixedWidthText& text, std::string& out);

// Whether the bytes are well-formed UTF-8 as Python's strict decoder sees it: no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// First and one-past-last text of each chunk: at least one text each, about target_bytes of
// text or at most max_texts texts.
std::vector<std::size_t> chunk_starts(const std::vector<TextView>& texts, std::size_t target_bytes = 16384,
                                      std::size_t max_texts = 512);

// What a chunk's analysis does besides collecting the terms, so that the work runs on the
// workers instead of on the caller that assembles the results.
struct ChunkExtras {
    // A text with a term that is not UTF-8 (which ill-formed input can leave) ends the
    // chunk there, with ill_formed set.
    bool check_utf8 = false;
    // Fill term_hashes.
    bool hash_terms = false;
};

class BatchEngine {
public:
    // extraction empty: the terms of analyze_terms; otherwise those of TermExtractor::extract.
    // Throws what the analyzer and extractor constructors throw for invalid options.
    BatchEngine(const EnglishAnalyzerOptions& analyzer, std::optional<TermExtractionOptions> extraction,
                std::size_t threads);

    std::size_t threads() const noexcept { return pool_.threads(); }
    ThreadPool& pool() noexcept { return pool_; }
    // The pool runs one job at a time: a caller holds this for the whole of its job, so that
    // callers on several threads sharing the engine take turns.
    // (Timed, so that a caller waiting for its turn can look for Ctrl-C meanwhile.)
    std::timed_mutex& job_mutex() noexcept { return job_mutex_; }

    // The terms of one text, on the given worker's own analyzer.
    void for_each_term(std::size_t worker, std::string_view text, TermVisitor visit) const;

    // Analyzes texts[begin, end) on the worker into chunk; a text whose analysis throws, or
    // whose fixed-width characters have no UTF-8 form, ends the chunk there with failed and
    // error set.
    void analyze_chunk(std::size_t worker, const std::vector<TextView>& texts, std::size_t begin, std::size_t end,
                       ChunkTerms& chunk, ChunkExtras extras = {}) const;

private:
    struct Worker {
        std::unique_ptr<EnglishAnalyzer> analyzer;
        std::unique_ptr<TermExtractor> extractor;
    };
    std::vector<Worker> workers_;
    std::timed_mutex job_mutex_;
    // Declared last, so its threads are joined before the analyzers they use go.
    ThreadPool pool_;
};

}  // namespace korvanta::batch
