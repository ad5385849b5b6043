#include "analysis/word_segmenter.hpp"

#include "analysis/ascii_word_segmenter.hpp"
#include <korvanta/detail/icu_utf16.hpp>
#include "analysis/word_rules_guard.hpp"

#include "text/ascii_bytes.hpp"
#include "text/little_endian.hpp"
#include "text/fast_paths.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>


namespace korvanta::detail {
namespace {

struct ThreadWordIterator {
    std::unique_ptr<icu::BreakIterator> iterator;
    // Whether the iterator's rules are the ones the ASCII segmenter reproduces.
    bool ascii_rules = false;
    // Whether a segment_words call on this thread is walking with the iterator.
    bool walking = false;
    // The characters beyond ASCII it covers under those rules; null without them.
    const CoveredWordClasses* covered = nullptr;
    // The units of the text being segmented by segment_mixed (kept for the buffers).
    DecodedText units;
};

bool has_ascii_segmenter_rules(const icu::BreakIterator& iterator) {
    const auto* rule_based = dynamic_cast<const icu::RuleBasedBreakIterator*>(&iterator);
    return rule_based != nullptr && ascii_word_segmenter_matches_rules(rule_based->getRules());
}

// One word break iterator per thread: creating one costs far more than rebinding it, and a
// thread-local one needs no lock. It is destroyed when its thread ends. Its rules are
// checked once, when it is made.
ThreadWordIterator& thread_word_iterator() {
    thread_local ThreadWordIterator words;
    if (!words.iterator) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("failed to create ICU word break iterator");
        }
        words.ascii_rules = has_ascii_segmenter_rules(*created);
        if (words.ascii_rules) words.covered = &covered_word_classes();
        words.iterator = std::move(created);
    }
    return words;
}

bool is_ascii_byte(unsigned char byte) { return byte < 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load8(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first byte at or after `from` that is ASCII (want_ascii) or not, eight at a time.
std::size_t find_next(std::string_view text, std::size_t from, bool want_ascii) {
    const std::size_t size = text.size();
    while (from + 8 <= size) {
        const std::uint64_t high = load8(text.data() + from) & kHighBits;
        if (want_ascii ? high != kHighBits : high != 0) break;
        from += 8;
    }
    while (from < size && is_ascii_byte(static_cast<unsigned char>(text[from])) != want_ascii) ++from;
    return from;
}

// The byte offsets in UTF-8 text of UTF-16 offsets asked for in increasing order, read as
// the text is walked; well_formed turns false (for good) at the first ill-formed sequence,
// after which the offsets mean nothing.
struct Utf8Walk {
    std::string_view bytes;
    bool well_formed;
    std::size_t byte = 0;
    std::int32_t unit = 0;

    std::size_t byte_at(std::int32_t target) {
        const auto size = static_cast<std::int32_t>(bytes.size());
        const auto continues = [&](std::size_t i) {
            return i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
        };
        while (well_formed && unit < target) {
            // Runs of three-byte characters (ideographs), four bytes read at once: a lead
            // byte from 0xE1 to 0xEF but 0xED, then two continuation bytes.
            while (unit < target && byte + 4 <= bytes.size()) {
                const std::uint32_t four = load_little_endian<std::uint32_t>(bytes.data() + byte);
                const std::uint32_t lead = four & 0xFF;
                if ((four & 0xC0C0F0) != 0x8080E0 || lead == 0xE0 || lead == 0xED) break;
                byte += 3;
                ++unit;
            }
            if (unit >= target) break;
            // ASCII, and the well-formed two- and three-byte forms whose first byte allows any
            // continuation bytes, without the general decoder.
            const auto lead = static_cast<unsigned char>(bytes[byte]);
            if (lead < 0x80) {
                ++byte;
                ++unit;
                continue;
            }
            if (lead >= 0xC2 && lead < 0xE0 && continues(byte + 1)) {
                byte += 2;
                ++unit;
                continue;
            }
            if (lead > 0xE0 && lead < 0xF0 && lead != 0xED && continues(byte + 1) && continues(byte + 2)) {
                byte += 3;
                ++unit;
                continue;
            }
            auto at = static_cast<std::int32_t>(byte);
            UChar32 c;
            U8_NEXT(bytes.data(), at, size, c);
            if (c < 0) {
                well_formed = false;
                break;
            }
            byte = static_cast<std::size_t>(at);
            unit += U16_LENGTH(c);
        }
        return byte;
    }
};

// Walks one text piece by piece, keeping the UTF-16 offset where the next piece starts.
// Unbinds the iterator when the walk ends, normally or by an exception: the iterator must
// not keep a piece (or ICU's copy of it) alive until the thread's next call.
class PieceWalker {
public:
    PieceWalker(std::string_view text, bool words_only, icu::BreakIterator& words,
                WordSegmentVisitor& visitor)
        : text_(text), first_status_(words_only ? kFirstWordStatus : INT32_MIN), words_(words),
          visitor_(visitor) {}
    ~PieceWalker() {
        if (bound_) {
            static const icu::UnicodeString nothing;
            words_.setText(nothing);
        }
    }
    PieceWalker(const PieceWalker&) = delete;
    PieceWalker& operator=(const PieceWalker&) = delete;

    void ascii_piece(std::size_t begin, std::size_t end) {
        const std::string_view piece = text_.substr(begin, end - begin);
        WordSegment segment;
        const auto report = [&](std::size_t start, std::size_t stop, std::int32_t status) {
            segment.start_offset = utf16_base_ + start;
            segment.end_offset = utf16_base_ + stop;
            segment.rule_status = status;
            segment.ascii_text = piece.substr(start, stop - start);
            segment.colon_follows = colon_at(begin + stop);
            visitor_.visit(segment);
        };
        if (first_status_ >= kFirstWordStatus) {
            const AsciiCodeUnits units(piece);
            for_each_ascii_word(piece, [&](std::size_t start, std::size_t stop) {
                const std::int32_t status = word_status(units, start, stop);
                if (status != kNoWordStatus) report(start, stop, status);
            });
        } else {
            segment_text(AsciiCodeUnits(piece), false, report);
        }
        utf16_base_ += piece.size();
    }

    // A piece of covered characters, not all ASCII, decoded: the same segments; each
    // character is one UTF-16 code unit, so a segment's UTF-16 offsets are its character
    // numbers.
    void covered_piece(std::size_t begin, const CoveredCharacters& characters) {
        const std::string_view piece = text_.substr(begin, characters.byte_offset(characters.size()));
        WordSegment segment;
        segment_text(characters, first_status_ >= kFirstWordStatus,
                     [&](std::size_t start, std::size_t stop, std::int32_t status) {
                         const std::size_t start_byte = characters.byte_offset(start);
                         const std::size_t stop_byte = characters.byte_offset(stop);
                         segment.start_offset = utf16_base_ + start;
                         segment.end_offset = utf16_base_ + stop;
                         segment.rule_status = status;
                         segment.ascii_text = piece.substr(start_byte, stop_byte - start_byte);
                         segment.colon_follows = colon_at(begin + stop_byte);
                         visitor_.visit(segment);
                     });
        utf16_base_ += characters.size();
    }

    // A piece segmented by ICU. With utf8_views, its segments are reported as views into the
    // text's UTF-8 bytes, like the ASCII segmenter's, as long as the bytes walked so far are
    // well-formed (then they are exactly the UTF-8 form of the UTF-16 span); from an
    // ill-formed sequence on, which ICU read as U+FFFD, they refer into the UTF-16 piece.
    void icu_piece(std::size_t begin, std::size_t end, bool utf8_views = false) {
        const std::string_view bytes = text_.substr(begin, end - begin);
        utf16_ = decode_utf8_for_icu(bytes);
        words_.setText(utf16_);
        bound_ = true;
        const int32_t length = utf16_.length();
        Utf8Walk walk{bytes, utf8_views};
        WordSegment segment;
        int32_t start = words_.first();
        for (int32_t next = words_.next(); next != icu::BreakIterator::DONE;
             start = next, next = words_.next()) {
            segment.start_offset = utf16_base_ + static_cast<std::uint64_t>(start);
            segment.end_offset = utf16_base_ + static_cast<std::uint64_t>(next);
            segment.rule_status = words_.getRuleStatus();
            if (segment.rule_status < first_status_) continue;
            const std::size_t start_byte = walk.byte_at(start);
            const std::size_t end_byte = walk.byte_at(next);
            if (walk.well_formed) {
                segment.utf16_piece = nullptr;
                segment.ascii_text = bytes.substr(start_byte, end_byte - start_byte);
            } else {
                segment.utf16_piece = &utf16_;
                segment.piece_start = start;
            }
            // Pieces end before an ASCII byte or at the end of the text, so a colon after
            // the piece is the byte at its end.
            segment.colon_follows = next < length ? utf16_.charAt(next) == u':' : colon_at(end);
            visitor_.visit(segment);
        }
        utf16_base_ += static_cast<std::uint64_t>(length);
    }

private:
    bool colon_at(std::size_t index) const { return index < text_.size() && text_[index] == ':'; }

    std::string_view text_;
    std::int32_t first_status_;  // segments with a lower status are not reported
    icu::BreakIterator& words_;
    WordSegmentVisitor& visitor_;
    icu::UnicodeString utf16_;
    std::uint64_t utf16_base_ = 0;
    bool bound_ = false;
};

// The first safe cut in the run of covered units [begin, end) (a cut needs covered
// characters on both sides, so only places inside the run count), or `end` when there is
// none.
std::size_t first_safe_cut(const DecodedText& units, std::size_t begin, std::size_t end) {
    AsciiWordClass before = units.word_class(begin);
    for (std::size_t cut = begin + 1; cut < end; ++cut) {
        const AsciiWordClass after = units.word_class(cut);
        if (is_safe_cut(before, after)) return cut;
        before = after;
    }
    return end;
}

// The last safe cut in (floor, end), or `floor` when there is none.
std::size_t last_safe_cut(const DecodedText& units, std::size_t floor, std::size_t end) {
    std::size_t cut = end - 1;
    AsciiWordClass after = units.word_class(cut);
    while (cut > floor) {
        const AsciiWordClass before = units.word_class(cut - 1);
        if (is_safe_cut(before, after)) return cut;
        --cut;
        after = before;
    }
    return floor;
}

struct CoveredRun {
    std::size_t begin;
    std::size_t end;
};

// The next maximal run of covered units at or after unit `from` that is at least
// `min_length` bytes long, or an empty run at the end of the text.
CoveredRun next_covered_run(const DecodedText& units, std::size_t from, std::size_t min_length) {
    const std::size_t size = units.size();
    for (std::size_t begin = from; begin < size;) {
        const std::size_t end = units.first_not_covered(begin);
        if (units.byte_offset(end) - units.byte_offset(begin) >= min_length) return {begin, end};
        begin = end + 1;  // past the unit that is not covered
    }
    return {size, size};
}

// Cuts the part of the text from byte `base` on, decoded into `units`, into stretches of
// covered characters and ICU pieces. The part starts and ends at the text's ends or at safe
// cuts between covered characters, so it segments alone as it does inside the text. Inside
// it a cut needs covered characters on both sides, so a stretch runs from the first to the
// last safe cut of a run of them (the part's start and end are safe cuts too), and ICU sees
// every other character with all the context its rules could look at.
void segment_mixed(std::string_view text, std::size_t base, std::size_t min_stretch, const DecodedText& units,
                   PieceWalker& walker) {
    const std::size_t count = units.size();
    std::size_t pending = base;  // start of the bytes that still go to ICU
    for (CoveredRun run = next_covered_run(units, 0, min_stretch); run.begin < count;
         run = next_covered_run(units, run.end, min_stretch)) {
        const std::size_t first = run.begin == 0 ? 0 : first_safe_cut(units, run.begin, run.end);
        if (first == run.end) continue;
        const std::size_t last = run.end == count ? count : last_safe_cut(units, first, run.end);
        const std::size_t first_byte = base + units.byte_offset(first);
        const std::size_t last_byte = base + units.byte_offset(last);
        if (last > first && last_byte - first_byte >= min_stretch) {
            if (pending < first_byte) walker.icu_piece(pending, first_byte, true);
            if (find_next(text, first_byte, false) >= last_byte) {
                walker.ascii_piece(first_byte, last_byte);
            } else {
                walker.covered_piece(first_byte, units.characters(first, last));
            }
            pending = last_byte;
        }
    }
    const std::size_t end = base + units.byte_offset(count);
    if (pending < end) walker.icu_piece(pending, end, true);
}

// The last safe cut between two covered units of a decoded window, not next to its last unit
// (which may be a character the window's end cut short), or 0 when there is none.
std::size_t last_window_cut(const DecodedText& units) {
    for (std::size_t cut = units.size() < 2 ? 0 : units.size() - 2; cut > 0; --cut) {
        if (units.covered(cut - 1) && units.covered(cut) &&
            is_safe_cut(units.word_class(cut - 1), units.word_class(cut))) {
            return cut;
        }
    }
    return 0;
}

// Text that holds non-ASCII bytes, decoded and cut a window at a time, so that the decoded
// units (six bytes each) take room for a window, not for the whole text: a window ends at
// its last safe cut between covered characters, and grows when it holds none.
void segment_non_ascii(std::string_view text, std::size_t min_stretch, const CoveredWordClasses& classes,
                       DecodedText& units, PieceWalker& walker) {
    constexpr std::size_t kWindowBytes = std::size_t{1} << 15;
    std::size_t window = kWindowBytes;
    // A window grown past the usual size (a long stretch without a cut) is not kept for the
    // thread's next texts.
    struct ReleaseGrown {
        DecodedText& units;
        ~ReleaseGrown() {
            if (units.capacity() > 2 * kWindowBytes) units.release();
        }
    } release_grown{units};
    for (std::size_t base = 0; base < text.size();) {
        const std::string_view rest = text.substr(base);
        units.assign(rest.substr(0, window), classes);
        if (rest.size() > window) {
            const std::size_t cut = last_window_cut(units);
            if (cut == 0) {
                window *= 2;
                continue;
            }
            units.keep_first(cut);
        }
        segment_mixed(text, base, min_stretch, units, walker);
        base += units.byte_offset(units.size());
        window = kWindowBytes;
    }
}

}  // namespace

void segment_words(std::string_view text, const WordSegmentationOptions& options,
                   WordSegmentVisitor& visitor) {
    ThreadWordIterator& words = thread_word_iterator();
    // A visitor may segment another text on this thread (a term callback that analyzes)
    // while the outer walk has the thread's iterator bound to its piece: that inner call
    // walks a copy of its own, so the outer walk goes on where it was.
    std::unique_ptr<icu::BreakIterator> inner_copy;
    icu::BreakIterator* iterator = words.iterator.get();
    if (words.walking) {
        inner_copy.reset(iterator->clone());
        if (!inner_copy) throw std::runtime_error("failed to create ICU word break iterator");
        iterator = inner_copy.get();
    }
    struct WalkingMark {
        bool& walking;
        const bool before = walking;
        ~WalkingMark() { walking = before; }
    } mark{words.walking};
    words.walking = true;
    PieceWalker walker(text, options.words_only, *iterator, visitor);
    if (text.empty()) return;
    if (options.ascii_fast_path && words.ascii_rules && fast_path_on(FastPath::ascii_segmenter)) {
        if (is_ascii(text)) {
            walker.ascii_piece(0, text.size());
        } else {
            // A call from inside a visitor decodes into buffers of its own, as the outer
            // call still reads the thread's.
            std::unique_ptr<DecodedText> inner_units;
            DecodedText* units = &words.units;
            if (inner_copy) {
                inner_units = std::make_unique<DecodedText>();
                units = inner_units.get();
            }
            segment_non_ascii(text, std::max<std::size_t>(options.min_ascii_stretch, 1), *words.covered, *units,
                              walker);
        }
    } else {
        walker.icu_piece(0, text.size());
    }
}

bool ascii_word_segmentation_available() { return thread_word_iterator().ascii_rules; }

bool segments_as_one_ascii_piece(std::string_view text, const WordSegmentationOptions& options) {
    return options.ascii_fast_path && fast_path_on(FastPath::ascii_segmenter) && thread_word_iterator().ascii_rules && is_ascii(text);
}

}  // namespace korvanta::detail
