#include "fold_table.hpp"

#include "folding_transliterator.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <unordered_map>

namespace korvanta::detail {
namespace {

bool is_ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Why a character qualifies, through "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC":
// every character of a text of ASCII and table characters has a boundary before it in NFKD
// (combining class 0, so neither decomposition nor reordering crosses it), and no character
// of its NFKD form that survives mark removal composes with a character before it in NFC.
// So the text splits into characters that each go through the steps on their own:
//   - Unchanged: NFKD-inert, not a nonspacing mark, outside Latin-ASCII's filter (scripts
//     other than Latin, Common and Inherited, and not U+3007), so no step changes it.
//   - Replaced: folding it alone gives ASCII. Latin-ASCII's rules map single characters
//     without context, and composition cannot yield ASCII, so in a longer text its part of
//     the output is that same ASCII.
FoldTable build_fold_table() {
    FoldTable table;
    table.entries.assign(0x10000, FoldTable::kNeedsIcu);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfkd == nullptr || nfc == nullptr) return table;
    icu::Transliterator& folding = thread_folding_transliterator();

    std::unordered_map<std::string, std::uint16_t> replacement_index;
    for (UChar32 c = 0; c < 0x80; ++c) table.entries[static_cast<std::size_t>(c)] = FoldTable::kUnchanged;
    for (UChar32 c = 0x80; c < 0x10000; ++c) {
        if (U_IS_SURROGATE(c) || u_charType(c) == U_NON_SPACING_MARK || !nfkd->hasBoundaryBefore(c)) {
            continue;
        }
        UErrorCode script_status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &script_status);
        if (U_FAILURE(script_status)) continue;
        const bool outside_latin_ascii = script != USCRIPT_LATIN && script != USCRIPT_COMMON &&
                                         script != USCRIPT_INHERITED && c != 0x3007;
        if (outside_latin_ascii) {
            if (nfkd->isInert(c) && nfc->hasBoundaryBefore(c)) {
                table.entries[static_cast<std::size_t>(c)] = FoldTable::kUnchanged;
            }
            continue;
        }

        UErrorCode decompose_status = U_ZERO_ERROR;
        const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString(c), decompose_status);
        if (U_FAILURE(decompose_status)) continue;
        bool composes_backward = false;
        for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
            const UChar32 part = decomposed.char32At(i);
            if (u_charType(part) != U_NON_SPACING_MARK && !nfc->hasBoundaryBefore(part)) {
                composes_backward = true;
            }
        }
        if (composes_backward) continue;
        icu::UnicodeString folded(c);
        folding.transliterate(folded);
        std::string replacement;
        folded.toUTF8String(replacement);
        if (!is_ascii(replacement)) continue;
        auto [slot, added] = replacement_index.try_emplace(
            replacement, static_cast<std::uint16_t>(FoldTable::kFirstReplacement + table.replacements.size()));
        if (added) table.replacements.push_back(replacement);
        table.entries[static_cast<std::size_t>(c)] = slot->second;
    }
    return table;
}

}  // namespace

const FoldTable& fold_table() {
    // Thread-safe one-time initialization; the table lives to process exit.
    static const FoldTable table = build_fold_table();
    return table;
}

bool fold_by_table(std::string_view text, std::string& out) {
    const FoldTable& table = fold_table();
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || c >= 0x10000) return false;
        const std::uint16_t entry = table.entries[static_cast<std::size_t>(c)];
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
