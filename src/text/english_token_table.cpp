#include <korvanta/detail/english_token_table.hpp>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
//     characters' results.
// Everything else (ill-formed UTF-8, surrogates, supplementary characters) goes to ICU.

constexpr UChar32 kCapitalSigma = 0x03A3;
constexpr std::size_t kBlockBits = 8;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
constexpr std::size_t kBlockCount = std::size_t{0x10000} >> kBlockBits;
// One table per combination of NFKC and lowercasing: mode = nfkc * 2 + lowercase.
constexpr std::size_t kModes = 4;

// What the possessive step sees of one character.
enum class SuffixRole : std::uint8_t {
    kOther,       // nothing the step acts on
    kApostrophe,  // exactly one of U+0027, U+2019, U+FF07
    kLetterS,     // exactly s or S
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

// Leaves an entry out of the table (in_table stays false) whenever ICU reports a failure, so
// that the ICU path meets the same failure and reports it.
void fill_entry(Block& block, std::size_t mode, std::size_t slot, UChar32 c,
                const icu::UnicodeString* normalized) {
    const bool with_nfkc = (mode & 2) != 0;
    const bool with_lowercase = (mode & 1) != 0;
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
    Entry& entry = block.entries[mode][slot];
    entry.offset = static_cast<std::uint16_t>(block.results.size());
    entry.length = static_cast<std::uint8_t>(bytes.size());
    entry.role = role;
    entry.in_table = true;
    block.results += bytes;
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
        icu::UnicodeString normalized;
        bool normalizes_alone = false;
        if (nfkc != nullptr && nfkc->hasBoundaryBefore(c)) {
            UErrorCode normalize_status = U_ZERO_ERROR;
            normalized = nfkc->normalize(icu::UnicodeString(c), normalize_status);
            normalizes_alone = U_SUCCESS(normalize_status) && !normalized.isBogus();
        }
        for (std::size_t mode = 0; mode < kModes; ++mode) {
            fill_entry(*block, mode, slot, c, normalizes_alone ? &normalized : nullptr);
        }
    }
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

SuffixRole ascii_suffix_role(char c) {
    if (c == '\'') return SuffixRole::kApostrophe;
    return c == 's' || c == 'S' ? SuffixRole::kLetterS : SuffixRole::kOther;
}

}  // namespace

bool normalize_english_token_by_table(std::string_view text, bool nfkc, bool possessive,
                                      bool lowercase, std::string& out) {
    if (text.size() > max_table_token_bytes) return false;
    TokenTable& table = token_table();
    const std::size_t mode = (nfkc ? 2 : 0) + (lowercase ? 1 : 0);
    const auto length = static_cast<int32_t>(text.size());
    // Where the results of the last two characters start in out, and what the possessive step
    // sees of them.
    std::size_t last_start = out.size();
    std::size_t before_last_start = out.size();
    SuffixRole last = SuffixRole::kOther;
    SuffixRole before_last = SuffixRole::kOther;
    std::size_t cached_index = kBlockCount;
    const Block* cached_block = nullptr;
    for (int32_t i = 0; i < length;) {
        before_last_start = last_start;
        before_last = last;
        last_start = out.size();
        const char byte = text[static_cast<std::size_t>(i)];
        if (static_cast<unsigned char>(byte) < 0x80) {
            out.push_back(lowercase ? lowercase_ascii(byte) : byte);
            last = ascii_suffix_role(byte);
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
        if (!entry.in_table || (possessive && entry.role == SuffixRole::kSplitsSuffix)) return false;
        out.append(cached_block->results, entry.offset, entry.length);
        last = entry.role;
    }
    if (possessive && last == SuffixRole::kLetterS && before_last == SuffixRole::kApostrophe) {
        out.resize(before_last_start);
    }
    return true;
}

}  // namespace korvanta::detail
