#include "batch/batch_engine.hpp"

namespace korvanta::batch {

std::vector<std::size_t> chunk_starts(const std::vector<TextView>& texts, std::size_t target_bytes,
                                      std::size_t max_texts) {
    std::vector<std::size_t> starts{0};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        bytes += texts[i].text.size() + 1;
        if (bytes >= target_bytes || i + 1 - starts.back() >= max_texts) {
            starts.push_back(i + 1);
            bytes = 0;
        }
    }
    if (starts.back() != texts.size()) {
        starts.push_back(texts.size());
    }
    return starts;
}

BatchEngine::BatchEngine(const EnglishAnalyzerOptions& analyzer, std::optional<TermExtractionOptions> extraction,
                         std::size_t threads)
    : pool_(threads) {
    workers_.resize(threads);
    for (Worker& worker : workers_) {
        worker.analyzer = std::make_unique<EnglishAnalyzer>(analyzer);
        if (extraction) {
            worker.extractor = std::make_unique<TermExtractor>(*worker.analyzer, *extraction);
        }
    }
}

void BatchEngine::for_each_term(std::size_t worker, std::string_view text, TermVisitor visit) const {
    const Worker& own = workers_[worker];
    if (own.extractor) {
        own.extractor->for_each_term(text, visit);
    } else {
        own.analyzer->for_each_term(text, visit);
    }
}

void BatchEngine::analyze_chunk(std::size_t worker, const std::vector<TextView>& texts, std::size_t begin,
                                std::size_t end, ChunkTerms& chunk) const {
    chunk.text_ends.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (texts[i].present) {
            try {
                for_each_term(worker, texts[i].text, [&](const TermView& term) {
                    chunk.bytes += term.text;
                    chunk.term_ends.push_back(chunk.bytes.size());
                });
            } catch (...) {
                chunk.failed = i;
                chunk.error = std::current_exception();
                return;
            }
        }
        chunk.text_ends.push_back(chunk.term_ends.size());
    }
}

}  // namespace korvanta::batch
