#include "text/english_token_table.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace korvanta::detail {
namespace {

// A character c is in the table for a set of flags when each step it goes through treats it
// the same whatever its neighbours:
//   - NFKC: ICU's NFKC normalizer has a boundary before c, so c neither composes with nor
//     reorders around anything before it. ASCII always has one. With a boundary before every
//     character, NFKC of the token is the concatenation of its characters' NFKC forms.
//   - Lowercasing in the root locale maps every character alone except capital sigma
//     (U+03A3), whose final form depends on the letters around it; the language rules that
//     look at context (Lithuanian, Turkish, Azeri) are not in the root locale. So what
//     lowercasing sees of c (c, or its NFKC form) must hold no capital sigma.
//   - The possessive step looks at the last two code points after NFKC. When what it sees of
//     a character is several code points, the last two of the token can fall inside it; the
//     step then removes part of the character's result, which the table cannot do, when they
//     end in an apostrophe followed by s or S, or in an apostrophe (that the next character
//     could follow with s). Such a character goes to ICU when the step is on. Otherwise the
//     last two code points are an apostrophe and an s only when the token's last two
//     characters each give exactly one of them, and removing them removes those two
//     characters' results. So the step is decided first, from the token's last two
//     characters read from its end (each must decode to exactly its bytes), and only the
//     characters before a removed suffix go through the table.
// Everything else (ill-formed UTF-8, surrogates, supplementary characters) goes to ICU.

constexpr UChar32 kCapitalSigma = 0x03A3;
constexpr std::size_t kBlockBits = 8;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
constexpr std::size_t kBlockCount = std::size_t{0x10000} >> kBlockBits;
// One table per set of flags: mode = nfkc * 4 + possessive * 2 + lowercase.
constexpr std::size_t kModes = 8;
// Results this short are copied as one fixed-size block (the result buffers have that much
// room to spare), which is cheaper than a copy of variable length.
constexpr std::size_t kCopyBytes = 8;

std::size_t mode_of(bool nfkc, bool possessive, bool lowercase) {
    return (nfkc ? 4 : 0) + (possessive ? 2 : 0) + (lowercase ? 1 : 0);
}

// What the possessive step sees of one character.
enum class SuffixRole : std::uint8_t {
    kOther,         // nothing the step acts on
    kApostrophe,    // exactly one of U+0027, U+2019, U+FF07
    kLetterS,       // exactly s or S
    kSplitsSuffix,  // several code points, ending in an apostrophe, or in one and s or S
};

struct Entry {
    std::uint16_t offset = 0;  // of the result in Block::results
    std::uint8_t length = 0;   // of the result in bytes
    bool in_table = false;
    SuffixRole role = SuffixRole::kOther;
};

struct Block {
    std::array<std::array<Entry, kBlockSize>, kModes> entries{};
    // The results, followed by kCopyBytes bytes of padding so that a fixed-size copy of the
    // last one stays inside.
    std::string results;
};

bool is_possessive_apostrophe(UChar32 c) { return c == 0x0027 || c == 0x2019 || c == 0xFF07; }
bool is_letter_s(UChar32 c) { return c == 's' || c == 'S'; }

SuffixRole suffix_role(const icu::UnicodeString& seen) {
    const int32_t code_points = seen.countChar32();
    if (code_points == 0) return SuffixRole::kOther;
    const int32_t last_index = seen.moveIndex32(seen.length(), -1);
    const UChar32 last = seen.char32At(last_index);
    if (code_points == 1) {
        if (is_possessive_apostrophe(last)) return SuffixRole::kApostrophe;
        return is_letter_s(last) ? SuffixRole::kLetterS : SuffixRole::kOther;
    }
    if (is_possessive_apostrophe(last)) return SuffixRole::kSplitsSuffix;
    const UChar32 before_last = seen.char32At(seen.moveIndex32(last_index, -1));
    return is_letter_s(last) && is_possessive_apostrophe(before_last) ? SuffixRole::kSplitsSuffix
                                                                      : SuffixRole::kOther;
}

// Fills the entries of c for both settings of the possessive step, which share the result.
// An entry stays out of the table (in_table false) whenever ICU reports a failure, so that the
// ICU path meets the same failure and reports it.
void fill_entries(Block& block, bool with_nfkc, bool with_lowercase, std::size_t slot, UChar32 c,
                  const icu::UnicodeString* normalized) {
    if (with_nfkc && normalized == nullptr) return;
    icu::UnicodeString result = with_nfkc ? *normalized : icu::UnicodeString(c);
    const SuffixRole role = suffix_role(result);
    if (with_lowercase) {
        if (result.indexOf(kCapitalSigma) >= 0) return;
        result.toLower(icu::Locale::getRoot());
        if (result.isBogus()) return;
    }
    std::string bytes;
    result.toUTF8String(bytes);
    if (bytes.empty() || bytes.size() > 0xFF || block.results.size() + bytes.size() > 0xFFFF) return;
    Entry entry;
    entry.offset = static_cast<std::uint16_t>(block.results.size());
    entry.length = static_cast<std::uint8_t>(bytes.size());
    entry.role = role;
    entry.in_table = true;
    block.results += bytes;
    block.entries[mode_of(with_nfkc, false, with_lowercase)][slot] = entry;
    entry.in_table = role != SuffixRole::kSplitsSuffix;
    block.entries[mode_of(with_nfkc, true, with_lowercase)][slot] = entry;
}

// True when every step gives back c itself: NFKC leaves it alone whatever surrounds it
// (inert: no decomposition, no composition, combining class 0) and lowercasing does not
// change it. An inert character is its own NFD form, so not changing when lowercased means
// that its lowercase form is itself. Most characters of a block of ideographs or symbols are
// such, and their entries need none of the string work of fill_entries (which gives them the
// same entries); a block is then made in a fraction of the time.
bool maps_to_itself(const icu::Normalizer2& nfkc, UChar32 c) {
    return nfkc.isInert(c) && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED);
}

void fill_entries_of_unchanged(Block& block, std::size_t slot, UChar32 c) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    if (block.results.size() + static_cast<std::size_t>(length) > 0xFFFF) return;
    Entry entry;
    entry.offset = static_cast<std::uint16_t>(block.results.size());
    entry.length = static_cast<std::uint8_t>(length);
    entry.role = is_possessive_apostrophe(c) ? SuffixRole::kApostrophe
                 : is_letter_s(c)            ? SuffixRole::kLetterS
                                             : SuffixRole::kOther;
    entry.in_table = true;
    block.results.append(bytes, static_cast<std::size_t>(length));
    for (const bool with_nfkc : {false, true}) {
        for (const bool possessive : {false, true}) {
            for (const bool with_lowercase : {false, true}) {
                block.entries[mode_of(with_nfkc, possessive, with_lowercase)][slot] = entry;
            }
        }
    }
}

std::unique_ptr<Block> build_block(std::size_t index) {
    auto block = std::make_unique<Block>();
    UErrorCode status = U_ZERO_ERROR;
    // The instance the ICU path uses (getInstance(nullptr, "nfkc", UNORM2_COMPOSE)).
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) nfkc = nullptr;
    for (std::size_t slot = 0; slot < kBlockSize; ++slot) {
        const auto c = static_cast<UChar32>((index << kBlockBits) | slot);
        if (U_IS_SURROGATE(c)) continue;
        if (nfkc != nullptr && maps_to_itself(*nfkc, c)) {
            fill_entries_of_unchanged(*block, slot, c);
            continue;
        }
        icu::UnicodeString normalized;
        bool normalizes_alone = false;
        if (nfkc != nullptr && nfkc->hasBoundaryBefore(c)) {
            UErrorCode normalize_status = U_ZERO_ERROR;
            normalized = nfkc->normalize(icu::UnicodeString(c), normalize_status);
            normalizes_alone = U_SUCCESS(normalize_status) && !normalized.isBogus();
        }
        for (const bool with_nfkc : {false, true}) {
            for (const bool with_lowercase : {false, true}) {
                fill_entries(*block, with_nfkc, with_lowercase, slot, c,
                             normalizes_alone ? &normalized : nullptr);
            }
        }
    }
    block->results.append(kCopyBytes, '\0');
    return block;
}

// Blocks are made on first use under a lock and published with release order; a reader that
// sees the pointer sees the whole block. They are never freed or changed after publication.
class TokenTable {
public:
    const Block& block(std::size_t index) {
        const Block* found = blocks_[index].load(std::memory_order_acquire);
        return found != nullptr ? *found : build(index);
    }

private:
    const Block& build(std::size_t index) {
        const std::lock_guard<std::mutex> lock(building_);
        const Block* found = blocks_[index].load(std::memory_order_relaxed);
        if (found == nullptr) {
            found = build_block(index).release();
            blocks_[index].store(found, std::memory_order_release);
        }
        return *found;
    }

    std::array<std::atomic<const Block*>, kBlockCount> blocks_{};
    std::mutex building_;
};

// Never destroyed: threads that outlive static destruction may still normalize tokens.
TokenTable& token_table() {
    static TokenTable* const table = new TokenTable;
    return *table;
}

char lowercase_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// One character of a token, read from its end.
struct LastCharacter {
    std::size_t start = 0;
    SuffixRole role = SuffixRole::kOther;
    bool known = false;  // false: ill-formed, supplementary or not in the table
};

// The character that ends at end (> 0): its lead byte is at most three bytes back, and it
// must decode forward to exactly end.
LastCharacter character_ending_at(TokenTable& table, std::size_t mode, std::string_view text,
                                  std::size_t end) {
    LastCharacter found;
    const char last_byte = text[end - 1];
    if (static_cast<unsigned char>(last_byte) < 0x80) {
        found.start = end - 1;
        found.known = true;
        if (last_byte == '\'') found.role = SuffixRole::kApostrophe;
        if (last_byte == 's' || last_byte == 'S') found.role = SuffixRole::kLetterS;
        return found;
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto index = static_cast<int32_t>(start);
    UChar32 c;
    U8_NEXT(text.data(), index, static_cast<int32_t>(end), c);
    if (c < 0 || c > 0xFFFF || static_cast<std::size_t>(index) != end) return found;
    const Block& block = table.block(static_cast<std::size_t>(c) >> kBlockBits);
    const Entry& entry = block.entries[mode][static_cast<std::size_t>(c) & (kBlockSize - 1)];
    if (!entry.in_table) return found;
    found.start = start;
    found.role = entry.role;
    found.known = true;
    return found;
}

// How much of text comes before the possessive suffix the step removes (all of it when it
// removes none), or nothing when the table cannot tell.
std::optional<std::size_t> length_before_suffix(TokenTable& table, std::size_t mode, std::string_view text) {
    const LastCharacter last = character_ending_at(table, mode, text, text.size());
    if (!last.known) return std::nullopt;
    if (last.role != SuffixRole::kLetterS || last.start == 0) return text.size();
    const LastCharacter before_last = character_ending_at(table, mode, text, last.start);
    if (!before_last.known) return std::nullopt;
    return before_last.role == SuffixRole::kApostrophe ? before_last.start : text.size();
}

// Appends the concatenated results of text's characters, or returns false at the first
// character not in the table.
bool append_results(TokenTable& table, std::size_t mode, bool lowercase, std::string_view text,
                    std::string& out) {
    const std::size_t base = out.size();
    const auto length = static_cast<int32_t>(text.size());
    // The buffer always has room for the rest of the text at one byte per byte (what ASCII
    // takes) plus kCopyBytes, so only a non-ASCII character can need more.
    std::size_t capacity = text.size() + kCopyBytes;
    out.resize(base + capacity);
    char* buffer = out.data() + base;
    std::size_t written = 0;
    std::size_t cached_index = kBlockCount;
    const Block* cached_block = nullptr;
    for (int32_t i = 0; i < length;) {
        const char byte = text[static_cast<std::size_t>(i)];
        if (static_cast<unsigned char>(byte) < 0x80) {
            buffer[written++] = lowercase ? lowercase_ascii(byte) : byte;
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || c > 0xFFFF) return false;
        const std::size_t index = static_cast<std::size_t>(c) >> kBlockBits;
        if (index != cached_index) {
            cached_block = &table.block(index);
            cached_index = index;
        }
        const Entry& entry = cached_block->entries[mode][static_cast<std::size_t>(c) & (kBlockSize - 1)];
        if (!entry.in_table) return false;
        const std::size_t needed = written + entry.length + static_cast<std::size_t>(length - i) + kCopyBytes;
        if (needed > capacity) {
            capacity = std::max(needed, 2 * capacity);
            out.resize(base + capacity);
            buffer = out.data() + base;
        }
        const char* result = cached_block->results.data() + entry.offset;
        if (entry.length <= kCopyBytes) {
            std::memcpy(buffer + written, result, kCopyBytes);
        } else {
            std::memcpy(buffer + written, result, entry.length);
        }
        written += entry.length;
    }
    out.resize(base + written);
    return true;
}

}  // namespace

bool normalize_english_token_by_table(std::string_view text, bool nfkc, bool possessive,
                                      bool lowercase, std::string& out) {
    if (text.size() > max_table_token_bytes) return false;
    TokenTable& table = token_table();
    const std::size_t mode = mode_of(nfkc, possessive, lowercase);
    std::string_view kept = text;
    if (possessive && !text.empty()) {
        const std::optional<std::size_t> length = length_before_suffix(table, mode, text);
        if (!length) return false;
        kept = text.substr(0, *length);
    }
    return append_results(table, mode, lowercase, kept, out);
}

}  // namespace korvanta::detail
