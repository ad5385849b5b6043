#include "fold_table.hpp"

#include "folding_transliterator.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvanta::detail {
namespace {

// Every character of the string has a boundary before it for ICU's normalizer: none
// composes with a character before it.
bool starts_no_composition(const icu::Normalizer2& nfc, const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (!nfc.hasBoundaryBefore(text.char32At(i))) return false;
    }
    return true;
}

icu::UnicodeString without_nonspacing_marks(const icu::UnicodeString& text) {
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    }
    return kept;
}

struct FoldTable {
    static constexpr std::uint16_t kNotYetSeen = 0;
    static constexpr std::uint16_t kNeedsIcu = 1;
    static constexpr std::uint16_t kUnchanged = 2;
    // kFirstReplacement + i stands for replacements[i].
    static constexpr std::uint16_t kFirstReplacement = 3;

    std::vector<std::uint16_t> entries = std::vector<std::uint16_t>(0x10000, kNotYetSeen);
    std::vector<std::string> replacements;
    std::unordered_map<std::string, std::uint16_t> replacement_index;
};

// A character c goes into the table when, through "NFKD; [:Nonspacing Mark:] Remove;
// Latin-ASCII; NFC":
//   1. NFKD has a boundary before c (combining class 0, so neither decomposition nor the
//      reordering of marks reaches across it), and c is no nonspacing mark;
//   2. no character of NFKD(c) that survives mark removal composes with one before it;
//   3. no character of what Latin-ASCII makes of that composes with one before it.
// In a text of ASCII and such characters each character then goes through the steps on its
// own: NFKD and mark removal work per character (1); Latin-ASCII's rules map single
// characters without context, its one context rule deletes nonspacing marks (none are left),
// and its inner NFD and NFC compose nothing across characters (2); the final NFC composes
// nothing across characters (3). So the text folds to the concatenation of its characters'
// foldings, each taken once here with the transliterator itself. ASCII folds to itself.
std::uint16_t classify(FoldTable& table, UChar32 c) {
    if (c < 0x80) return FoldTable::kUnchanged;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfkd == nullptr || nfc == nullptr || U_IS_SURROGATE(c) ||
        u_charType(c) == U_NON_SPACING_MARK || !nfkd->hasBoundaryBefore(c)) {
        return FoldTable::kNeedsIcu;
    }
    icu::Transliterator& folding = thread_folding_transliterator();
    // The elements of the compound id, in order: NFKD, mark removal, Latin-ASCII, NFC.
    if (folding.countElements() != 4) return FoldTable::kNeedsIcu;
    const icu::Transliterator& latin_ascii = folding.getElement(2, status);
    if (U_FAILURE(status)) return FoldTable::kNeedsIcu;

    icu::UnicodeString parts = without_nonspacing_marks(nfkd->normalize(icu::UnicodeString(c), status));
    if (U_FAILURE(status) || !starts_no_composition(*nfc, parts)) return FoldTable::kNeedsIcu;
    latin_ascii.transliterate(parts);
    if (!starts_no_composition(*nfc, parts)) return FoldTable::kNeedsIcu;

    icu::UnicodeString folded(c);
    folding.transliterate(folded);
    if (folded == icu::UnicodeString(c)) return FoldTable::kUnchanged;
    std::string replacement;
    folded.toUTF8String(replacement);
    if (table.replacements.size() >= 0xFFFF - FoldTable::kFirstReplacement) return FoldTable::kNeedsIcu;
    auto [slot, added] = table.replacement_index.try_emplace(
        replacement, static_cast<std::uint16_t>(FoldTable::kFirstReplacement + table.replacements.size()));
    if (added) table.replacements.push_back(std::move(replacement));
    return slot->second;
}

}  // namespace

bool fold_by_table(std::string_view text, std::string& out) {
    thread_local FoldTable table;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || c >= 0x10000) return false;
        std::uint16_t& entry = table.entries[static_cast<std::size_t>(c)];
        if (entry == FoldTable::kNotYetSeen) entry = classify(table, c);
        if (entry == FoldTable::kNeedsIcu) return false;
        if (entry == FoldTable::kUnchanged) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            out.append(table.replacements[entry - FoldTable::kFirstReplacement]);
        }
    }
    return true;
}

}  // namespace korvanta::detail
