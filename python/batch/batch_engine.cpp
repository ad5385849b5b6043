/*
 * Does the worker-side half of a batch: it splits texts into chunks by size, then turns each chunk
 * into terms with the analyzer of the worker that runs it. Texts kept as fixed-width characters
 * are first encoded into a scratch string, so analysis sees only UTF-8. Terms go into one buffer
 * with running end positions, and a failure is recorded in the chunk instead of leaving the
 * worker, so the thread that consumes chunks in order can report it. Workers share only the input
 * texts, which they read.
 */
#include "batch/batch_engine.hpp"

#include "short_term_words.hpp"
#include "text/ascii_bytes.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvanta::batch {

bool is_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time, the usual case.
        if (i + 8 <= size) {
            // The copy allows an unaligned start, and byte order is irrelevant because the mask
            // tests the same bit in each byte.
            std::uint64_t block = 0;
            std::memcpy(&block, bytes + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned lead = bytes[i];
        // The bound is tested before the byte is read, so a sequence cut off at the end of the
        // text gives false without reading past it.
        auto continuation = [&](std::size_t at, unsigned low = 0x80, unsigned high = 0xBF) {
            return at < size && bytes[at] >= low && bytes[at] <= high;
        };
        if (lead < 0x80) {
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // The second byte's range depends on the lead: E0 80 80 would be an overlong form, and
            // ED A0 80 would be the surrogate U+D800.
            if (!continuation(i + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) ||
                !continuation(i + 2)) {
                return false;
            }
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF
            // is U+10FFFF, the last one.
            if (!continuation(i + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) ||
                !continuation(i + 2) || !continuation(i + 3)) {
                return false;
            }
            i += 4;
        } else {
            // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only
            // start overlong forms, and by F5 and above.
            return false;
        }
    }
    return true;
}

namespace {

// Sizes out for the worst case first, because the append macro does no bounds check: 10 units of
// two bytes reserve 30 bytes.
template <typename Unit>
bool append_utf8_units(const Unit* units, std::size_t length, std::string& out) {
    const std::size_t before = out.size();
    // At most three bytes per character of two or fewer bytes, four for the others.
    out.resize(before + (sizeof(Unit) == 4 ? 4 : sizeof(Unit) == 2 ? 3 : 2) * length);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t at = before;
    for (std::size_t i = 0; i < length; ++i) {
        const UChar32 c = static_cast<UChar32>(units[i]);
        if (U_IS_SURROGATE(c)) return false;
        U8_APPEND_UNSAFE(bytes, at, c);
    }
    // Drops the unused tail. The surrogate return above skips this, so after false the caller must
    // discard what was appended.
    out.resize(at);
    return true;
}

}  // namespace

bool append_utf8(const FixedWidthText& text, std::string& out) {
    switch (text.width) {
        case 1:
            return append_utf8_units(static_cast<const std::uint8_t*>(text.data), text.length, out);
        case 2:
            return append_utf8_units(static_cast<const std::uint16_t*>(text.data), text.length, out);
        default:
            return append_utf8_units(static_cast<const std::uint32_t*>(text.data), text.length, out);
    }
}

// A chunk closes after the text that reaches a limit, so a text is never split. The extra 1 per
// text makes empty texts count too: sizes 3, 0, 5 with a target of 5 give starts 0, 2, 3. No texts
// give just {0}, which callers read as zero chunks.
std::vector<std::size_t> chunk_starts(const std::vector<TextView>& texts, std::size_t target_bytes,
                                      std::size_t max_texts) {
    std::vector<std::size_t> starts{0};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        bytes += texts[i].size_estimate() + 1;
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
        // Made before the extractor, which is constructed from this worker's own analyzer.
        worker.analyzer = std::make_unique<EnglishAnalyzer>(analyzer);
        if (extraction) {
            worker.extractor = std::make_unique<TermExtractor>(*worker.analyzer, *extraction);
        }
    }
}

// The index is not checked: it must be below the thread count.
void BatchEngine::for_each_term(std::size_t worker, std::string_view text, TermVisitor visit) const {
    const Worker& own = workers_[worker];
    if (own.extractor) {
        own.extractor->for_each_term(text, visit);
    } else {
        own.analyzer->for_each_term(text, visit);
    }
}

void BatchEngine::analyze_chunk(std::size_t worker, const std::vector<TextView>& texts, std::size_t begin,
                                std::size_t end, ChunkTerms& chunk, ChunkExtras extras) const {
    chunk.text_ends.reserve(end - begin);
    std::string encoded;  // the UTF-8 form of a text of fixed-width characters
    for (std::size_t i = begin; i < end; ++i) {
        // Marks where this text's terms and bytes begin, for the UTF-8 check below.
        const std::size_t first_term = chunk.term_ends.size();
        const std::size_t first_byte = chunk.bytes.size();
        if (texts[i].present) {
            std::string_view text = texts[i].text;
            try {
                if (texts[i].fixed_width.data != nullptr) {
                    encoded.clear();
                    if (!append_utf8(texts[i].fixed_width, encoded)) {
                        throw std::invalid_argument("text holds a surrogate, which has no UTF-8 form");
                    }
                    // The view points into encoded, which stays unchanged until the next text
                    // clears it.
                    text = encoded;
                }
                for_each_term(worker, text, [&](const TermView& term) {
                    chunk.bytes += term.text;
                    chunk.term_ends.push_back(chunk.bytes.size());
                    if (extras.hash_terms) chunk.term_hashes.push_back(python::ShortTermWords::hash_of(term.text));
                });
            } catch (...) {
                // The failing text gets no entry in text_ends, so terms it had already added
                // belong to no text, and readers that go by text_ends skip them.
                chunk.failed = i;
                chunk.error = std::current_exception();
                return;
            }
        }
        // An absent text repeats the previous count, which keeps entries aligned with texts. This
        // comes before the check because the caller looks up an ill-formed text's terms through
        // its entry.
        chunk.text_ends.push_back(chunk.term_ends.size());
        // When the text's term bytes are all ASCII (nearly always) every term is UTF-8;
        // otherwise each term is checked on its own.
        if (extras.check_utf8 && !detail::is_ascii(std::string_view(chunk.bytes).substr(first_byte))) {
            std::size_t term_begin = first_byte;
            // Checking the joined bytes would not do: C3 ending one term and A9 starting the next
            // look valid together, yet neither term is.
            for (std::size_t term = first_term; term < chunk.term_ends.size(); ++term) {
                const std::size_t term_end = chunk.term_ends[term];
                if (!is_utf8(std::string_view(chunk.bytes).substr(term_begin, term_end - term_begin))) {
                    chunk.ill_formed = i;
                    return;
                }
                term_begin = term_end;
            }
        }
    }
}

}  // namespace korvanta::batch
