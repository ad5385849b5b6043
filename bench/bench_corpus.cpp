// One contender of the corpus comparison (bench/compare_corpus.py runs them side by side):
// reads a corpus file of documents (each a 32-bit little-endian length and its bytes),
// analyzes every document on its own and prints one JSON line with the CPU time of the
// analysis alone, the number of terms, a checksum of the terms and the peak resident memory.
//
//   bench_corpus icu FILE              ICU's root word break iterator over each document's
//                                      UTF-16 form, rule statuses read, no strings built
//   bench_corpus terms FILE [OPTIONS]  EnglishAnalyzer::analyze_terms
//   bench_corpus visitor FILE [OPTIONS] EnglishAnalyzer::for_each_term
//   bench_corpus checksums FILE [MAX_DOCUMENTS [OPTIONS...]]
//                                      the terms' checksum for each option combination
//                                      (all 256 unless named), on the first documents
//   bench_corpus memory FILE MEGABYTES analyze_terms on one text of that size made of the
//                                      documents; memory beyond the text and the result
//
// OPTIONS is a bit set: bit i the i-th boolean of the option table (1 unicode_normalization,
// 2 lowercase, 4 english_possessive, 8 stop_filter, 16 stemming, 32 ascii_folding,
// 64 use_default_stop_words), 128 the caller's stop words and a stem exclusion set; 95 = the
// defaults.
#include <korvanta/english_analyzer.hpp>

#include "support/english_options.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kDefaultOptions = 95;

std::vector<std::string> read_corpus(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<std::string> documents;
    unsigned char header[4];
    while (in.read(reinterpret_cast<char*>(header), 4)) {
        const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                     static_cast<std::uint32_t>(header[3]) << 24;
        std::string document(length, '\0');
        in.read(document.data(), length);
        documents.push_back(std::move(document));
    }
    return documents;
}

// CRC-32 (the zlib polynomial) of each term followed by a 0xFF byte, so that the Python
// contender can compute the same checksum with zlib.crc32.
class TermChecksum {
public:
    void add(std::string_view term) {
        for (const char c : term) step(static_cast<unsigned char>(c));
        step(0xFF);
        ++terms_;
    }
    std::uint32_t value() const { return ~crc_; }
    std::uint64_t terms() const { return terms_; }

private:
    static const std::array<std::uint32_t, 256>& table() {
        static const std::array<std::uint32_t, 256> values = [] {
            std::array<std::uint32_t, 256> t{};
            for (std::uint32_t n = 0; n < 256; ++n) {
                std::uint32_t c = n;
                for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        return values;
    }
    void step(unsigned char byte) { crc_ = table()[(crc_ ^ byte) & 0xFF] ^ (crc_ >> 8); }

    std::uint32_t crc_ = 0xFFFFFFFFu;
    std::uint64_t terms_ = 0;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long current_rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bit i sets the option table's i-th boolean; the next bit up adds word sets.
korvanta::EnglishAnalyzerOptions options_from_bits(unsigned bits) {
    unsigned extra = 0;
    korvanta::EnglishAnalyzerOptions options = korvanta::testing::english_options_from_bits(bits, &extra);
    if (extra & 1) {
        options.stop_words = {"the", "The", "und", "die", "и", "не", "的", "el", "il", "of"};
        options.stem_exclusion_set = {"running", "News", "café", "Straße", "languages"};
    }
    return options;
}

std::uint64_t total_bytes(const std::vector<std::string>& documents) {
    std::uint64_t bytes = 0;
    for (const std::string& document : documents) bytes += document.size();
    return bytes;
}

void print_result(const char* mode, unsigned options, std::uint64_t bytes, double seconds,
                  const TermChecksum& checksum) {
    std::printf(
        "{\"mode\": \"%s\", \"options\": %u, \"bytes\": %llu, \"cpu_seconds\": %.6f, "
        "\"terms\": %llu, \"checksum\": \"%08x\", \"peak_rss_kib\": %ld}\n",
        mode, options, static_cast<unsigned long long>(bytes), seconds,
        static_cast<unsigned long long>(checksum.terms()), checksum.value(), peak_rss_kib());
}

// The floor every analysis pays at least once: UTF-16 conversion and ICU's word boundaries
// with their rule statuses. The checksum counts word boundaries (status 100 and up).
void run_icu(const std::vector<std::string>& documents) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no word break iterator");
    TermChecksum checksum;
    std::uint64_t word_boundaries = 0;
    double seconds = 0;
    for (const std::string& document : documents) {
        const double start = thread_cpu_seconds();
        const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(
            icu::StringPiece(document.data(), static_cast<int32_t>(document.size())));
        words->setText(utf16);
        words->first();
        for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
            if (words->getRuleStatus() >= 100) ++word_boundaries;
        }
        seconds += thread_cpu_seconds() - start;
    }
    checksum.add(std::to_string(word_boundaries));
    print_result("icu", 0, total_bytes(documents), seconds, checksum);
}

TermChecksum checksum_terms(const korvanta::EnglishAnalyzer& analyzer,
                            const std::vector<std::string>& documents, double* seconds) {
    TermChecksum checksum;
    for (const std::string& document : documents) {
        const double start = thread_cpu_seconds();
        const std::vector<std::string> terms = analyzer.analyze_terms(document);
        if (seconds) *seconds += thread_cpu_seconds() - start;
        for (const std::string& term : terms) checksum.add(term);
    }
    return checksum;
}

void run_terms(const std::vector<std::string>& documents, unsigned options) {
    const korvanta::EnglishAnalyzer analyzer(options_from_bits(options));
    double seconds = 0;
    const TermChecksum checksum = checksum_terms(analyzer, documents, &seconds);
    print_result("terms", options, total_bytes(documents), seconds, checksum);
}

#if __has_include(<korvanta/term_visitor.hpp>)
// The visitor's callback does what an indexer's cheapest consumer would (it looks at every
// term's length and first byte); the checksum comes from a second, untimed pass.
void run_visitor(const std::vector<std::string>& documents, unsigned options) {
    const korvanta::EnglishAnalyzer analyzer(options_from_bits(options));
    std::uint64_t seen = 0;
    double seconds = 0;
    for (const std::string& document : documents) {
        const double start = thread_cpu_seconds();
        analyzer.for_each_term(document, [&](const korvanta::TermView& term) {
            seen += term.text.size() + (term.text.empty() ? 0 : term.text[0]);
        });
        seconds += thread_cpu_seconds() - start;
    }
    TermChecksum checksum;
    for (const std::string& document : documents) {
        analyzer.for_each_term(document, [&](const korvanta::TermView& term) { checksum.add(term.text); });
    }
    if (seen == 0 && checksum.terms() != 0) std::abort();
    print_result("visitor", options, total_bytes(documents), seconds, checksum);
}
#else
// Built against a tree without the visitor (to measure an older version): no such row.
void run_visitor(const std::vector<std::string>&, unsigned) {
    throw std::runtime_error("this build has no term visitor");
}
#endif

void run_checksums(const std::vector<std::string>& documents, const std::vector<unsigned>& option_sets) {
    for (const unsigned options : option_sets) {
        const korvanta::EnglishAnalyzer analyzer(options_from_bits(options));
        double seconds = 0;
        const TermChecksum checksum = checksum_terms(analyzer, documents, &seconds);
        print_result("checksum", options, total_bytes(documents), seconds, checksum);
        std::fflush(stdout);
    }
}

// Peak memory of analyze_terms on one long text, beyond the text itself and the returned
// terms (their strings' heap blocks and the list's array).
void run_memory(const char* path, std::uint64_t megabytes) {
    const std::uint64_t wanted = megabytes * 1000 * 1000;
    std::string text;
    text.reserve(wanted + (1u << 20));
    std::ifstream in(path, std::ios::binary);
    // Lengths are skipped by reading the corpus again document by document.
    while (text.size() < wanted) {
        in.clear();
        in.seekg(0);
        unsigned char header[4];
        while (text.size() < wanted && in.read(reinterpret_cast<char*>(header), 4)) {
            const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                         static_cast<std::uint32_t>(header[3]) << 24;
            const std::size_t at = text.size();
            text.resize(at + length);
            in.read(text.data() + at, length);
            text += '\n';
        }
    }
    const korvanta::EnglishAnalyzer analyzer;
    analyzer.analyze_terms("warm up the per-thread state");
    const long before_kib = current_rss_kib();
    const double start = thread_cpu_seconds();
    const std::vector<std::string> terms = analyzer.analyze_terms(text);
    const double seconds = thread_cpu_seconds() - start;
    std::uint64_t string_blocks = 0;
    for (const std::string& term : terms) {
        // Strings that fit in place own no heap block.
        if (term.capacity() > std::string().capacity()) string_blocks += term.capacity() + 1;
    }
    const std::uint64_t result_bytes = terms.capacity() * sizeof(std::string) + string_blocks;
    // The list's unused capacity is result too, but pages never written take no memory, so
    // the peak is also shown beyond the used part of the list alone.
    const std::uint64_t used_result_bytes = terms.size() * sizeof(std::string) + string_blocks;
    const double grown = static_cast<double>(peak_rss_kib() - before_kib) * 1024.0;
    const double beyond = grown - static_cast<double>(result_bytes);
    const double beyond_used = grown - static_cast<double>(used_result_bytes);
    std::printf(
        "{\"mode\": \"memory\", \"bytes\": %zu, \"cpu_seconds\": %.3f, \"terms\": %zu, "
        "\"result_bytes\": %llu, \"used_result_bytes\": %llu, \"rss_before_kib\": %ld, "
        "\"peak_rss_kib\": %ld, \"beyond_bytes_per_input_byte\": %.3f, "
        "\"beyond_used_result_bytes_per_input_byte\": %.3f}\n",
        text.size(), seconds, terms.size(), static_cast<unsigned long long>(result_bytes),
        static_cast<unsigned long long>(used_result_bytes), before_kib, peak_rss_kib(),
        beyond / static_cast<double>(text.size()), beyond_used / static_cast<double>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s icu|terms|visitor|checksums|memory FILE [OPTIONS|MEGABYTES]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        if (mode == "memory") {
            run_memory(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100);
            return 0;
        }
        std::vector<std::string> documents = read_corpus(argv[2]);
        if (mode == "checksums") {
            const std::size_t limit = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
            if (limit != 0 && limit < documents.size()) documents.resize(limit);
            std::vector<unsigned> option_sets;
            for (int i = 4; i < argc; ++i) option_sets.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
            if (option_sets.empty()) {
                const unsigned count = 2u << korvanta::testing::english_boolean_count();
                for (unsigned options = 0; options < count; ++options) option_sets.push_back(options);
            }
            run_checksums(documents, option_sets);
            return 0;
        }
        const unsigned options = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                          : kDefaultOptions;
        if (mode == "icu") {
            run_icu(documents);
        } else if (mode == "terms") {
            run_terms(documents, options);
        } else if (mode == "visitor") {
            run_visitor(documents, options);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    return 0;
}
