// The C++ baseline for `korvanta terms`: every line of a file is one document; each line's
// TermExtractor::extract terms are written joined by spaces, one output line per document,
// exactly the bytes `korvanta terms` prints for valid UTF-8 input. Output goes out through
// one large buffer, so the loop measures extraction and little else.
//
//     bench_terms_lines FILE [--min-term-length N] [--no-keep-numeric-terms] > terms.txt
//
// Prints the seconds spent in the loop (reading excluded) on standard error.

#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_extractor.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_terms_lines FILE [--min-term-length N] [--no-keep-numeric-terms]\n";
        return 2;
    }
    korvanta::TermExtractionOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--min-term-length" && i + 1 < argc) {
            options.min_term_length = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--no-keep-numeric-terms") {
            options.keep_numeric_terms = false;
        } else {
            std::cerr << "unknown argument: " << argument << "\n";
            return 2;
        }
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();

    const korvanta::EnglishAnalyzer analyzer;
    const korvanta::TermExtractor extractor(analyzer, options);
    std::string out;
    const auto started = std::chrono::steady_clock::now();
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        bool first = true;
        for (const std::string& term : extractor.extract(std::string_view(text).substr(begin, end - begin))) {
            if (!first) out += ' ';
            out += term;
            first = false;
        }
        out += '\n';
        if (out.size() >= (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        begin = end + 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "loop: %.3f s\n", seconds);
    return 0;
}
