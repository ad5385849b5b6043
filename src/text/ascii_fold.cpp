// ascii_fold_utf8: folding towards ASCII, in pieces that are folded independently.
//
// Text goes to the transliterator in a gap buffer (GapBufferText), so that rewriting
// characters all along a long piece costs time in proportion to the piece, not to its length
// times the number of rewritten characters, as it would in a UnicodeString; that is what
// keeps folding linear in a long run of Hangul, Arabic with vowel marks or Devanagari with no
// ASCII to cut it. The transliterator only reads and replaces through icu::Replaceable, so
// the result is the one it gives for the same piece in a UnicodeString. A piece with a long
// run of combining marks, which ICU's normalizer puts in order in quadratic time, is first
// decomposed by sorting (sorted_decomposition.hpp; fold_piece says why that is exact).
//
// Pieces let most text skip ICU: a stretch of pure ASCII is copied, and a piece whose every
// character is in the fold table is folded from the table. The result is the same as one
// call over the whole text as long as every cut lies where the result cannot depend on the
// other side. A cut before byte i is such a place when byte i is
//   - ASCII, or
//   - the first byte of a well-formed CJK unified ideograph (U+4E00 to U+9FFF).
// Why, step by step through "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC":
//   - UTF-8 decoding: neither byte can continue a sequence, so an ill-formed sequence before
//     the cut ends there and decodes to the same U+FFFD either way.
//   - NFKD: the character after the cut has combining class 0 and decomposes to itself, so
//     neither decomposition nor canonical reordering (which moves only marks of a non-zero
//     class) reaches across it.
//   - Removing nonspacing marks looks at one character at a time; that character is not one.
//   - Latin-ASCII: its rules map single characters without context (it has no rule for an
//     ASCII character, and ideographs are outside its filter, which splits its input at
//     them); its one context rule deletes nonspacing marks, none of which are left; its
//     inner NFD and NFC are covered by the NFKD and NFC arguments.
//   - NFC: the character after the cut has combining class 0 and never composes with a
//     character before it, so composition does not reach across.
// A stretch of pure ASCII folds to itself (every step leaves ASCII unchanged), so it is
// copied without ICU. A piece whose every character is in the fold table (fold_table.hpp)
// is folded character by character, also without ICU: most accented Latin, Cyrillic, Greek
// and CJK words are. Text with none of these bytes for a long stretch (for example a long
// run of Hangul or Thai with no space) is folded as one piece.
#include <korvanta/detail/utf8_text.hpp>

#include "fold_table.hpp"
#include "folding_transliterator.hpp"

#include "text/gap_buffer_text.hpp"
#include <korvanta/detail/icu_utf16.hpp>
#include "text/sorted_decomposition.hpp"

#include "text/fast_paths.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvanta::detail {
namespace {

// Long enough that ICU's per-call overhead is small, short enough that a piece that needs
// ICU for one character leaves the table to fold the text around it.
constexpr std::size_t kPieceBytes = 1024;

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// E4 B8..BF xx is U+4E00..U+4FFF; E5..E9 80..BF xx is U+5000..U+9FFF.
bool starts_cjk_unified_ideograph(std::string_view text, std::size_t i) {
    if (text.size() - i < 3) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (lead < 0xE4 || lead > 0xE9) return false;
    const unsigned char second_low = lead == 0xE4 ? 0xB8 : 0x80;
    return second >= second_low && second <= 0xBF && third >= 0x80 && third <= 0xBF;
}

void fold_piece(icu::Transliterator& folding, std::string_view piece, std::string& out) {
    const std::size_t size_before = out.size();
    if (fold_by_table(piece, out)) return;
    out.resize(size_before);
    icu::UnicodeString decoded = decode_utf8_for_icu(piece);
    // The chain runs its steps one after the other over the whole piece, and its first step
    // makes the piece's NFKD (it normalizes between the places where ICU's normalizer sees a
    // boundary). NFKD leaves NFKD text as it is, so the chain gives the same result on the
    // piece and on its NFKD; only the cost differs where the piece has a long run of marks,
    // which ICU's normalizer puts in order in quadratic time.
    if (has_long_nonstarter_run(decoded, kLongestMarkRunForIcu)) {
        decoded = nfkd_by_stable_sort(decoded);
        check_icu_result(decoded);
    }
    GapBufferText working(decoded);
    folding.transliterate(working);
    if (working.overflowed()) throw std::invalid_argument("text grows too long to be processed");
    append_icu_as_utf8(working.contiguous(), out);
}

// The plain form the pieces above are proven equal to: the whole text in one call.
std::string fold_whole_text(std::string_view text) {
    check_icu_input_length(text);
    icu::UnicodeString working = decode_utf8_for_icu(text);
    thread_folding_transliterator().transliterate(working);
    std::string out;
    append_icu_as_utf8(working, out);
    return out;
}

}  // namespace

std::string ascii_fold_utf8(std::string_view text) {
    if (!fast_path_on(FastPath::fold_pieces)) return fold_whole_text(text);
    std::size_t first_non_ascii = 0;
    while (first_non_ascii < text.size() && is_ascii_byte(text[first_non_ascii])) ++first_non_ascii;
    if (first_non_ascii == text.size()) return std::string(text);

    check_icu_input_length(text);
    icu::Transliterator& folding = thread_folding_transliterator();
    std::string out;
    // Folding mostly keeps or shortens UTF-8; growth beyond this is amortized by the string.
    out.reserve(text.size());

    // The ASCII before the first non-ASCII byte is copied, except its last character: a cut
    // is proven only before an ASCII byte, so the piece that holds the non-ASCII byte starts
    // at the ASCII character before it.
    std::size_t piece_start = first_non_ascii == 0 ? 0 : first_non_ascii - 1;
    out.append(text.substr(0, piece_start));
    bool piece_has_non_ascii = false;
    for (std::size_t i = piece_start; i < text.size(); ++i) {
        if (is_ascii_byte(text[i])) {
            if (piece_has_non_ascii && i - piece_start >= kPieceBytes) {
                fold_piece(folding, text.substr(piece_start, i - piece_start), out);
                piece_start = i;
                piece_has_non_ascii = false;
            }
            continue;
        }
        if (!piece_has_non_ascii) {
            // The piece so far is ASCII: copy all of it but its last character.
            if (i > piece_start + 1) {
                out.append(text.substr(piece_start, i - 1 - piece_start));
                piece_start = i - 1;
            }
            piece_has_non_ascii = true;
        } else if (i - piece_start >= kPieceBytes && starts_cjk_unified_ideograph(text, i)) {
            fold_piece(folding, text.substr(piece_start, i - piece_start), out);
            piece_start = i;
        }
    }
    const std::string_view last = text.substr(piece_start);
    if (piece_has_non_ascii) {
        fold_piece(folding, last, out);
    } else {
        out.append(last);
    }
    return out;
}

void ascii_fold_utf8_in_place(std::string& text) {
    if (std::all_of(text.begin(), text.end(), is_ascii_byte) && fast_path_on(FastPath::fold_pieces)) return;
    // Text this short is one piece (plus an ASCII head folded as itself), and the table folds
    // character by character, so the table's folding of the whole text is what
    // ascii_fold_utf8 gives whenever the table covers every character.
    if (text.size() <= kPieceBytes && fast_path_on(FastPath::fold_table)) {
        thread_local std::string folded;
        folded.clear();
        if (fold_by_table(text, folded)) {
            text.assign(folded);
            return;
        }
    }
    text = ascii_fold_utf8(text);
}

}  // namespace korvanta::detail
