/*
 * Builds a fixed hash table of words and answers membership queries against it. The constructor
 * fills the length and first-byte bit sets along with the slots; contains consults those bit sets
 * first and probes only when both allow the word. Both sides must use the same hash, mask and
 * step, or stored words would be missed.
 */
#include "support/reference_word_lookup.hpp"

#include <algorithm>
#include <cstring>

namespace korvanta::testing {

ReferenceWordLookup::ReferenceWordLookup(const StringSet& words) : count_(words.size()) {
    if (words.empty()) return;
    // A power of two lets mask_ stand in for a modulo: 3 words need 12 slots and get 16. The spare
    // slots also guarantee that every probe meets a free one and stops.
    std::size_t size = 8;
    while (size < words.size() * 4) size *= 2;
    slots_.resize(size);
    used_.assign(size, 0);
    mask_ = size - 1;
    for (const std::string& word : words) {
        lengths_ |= std::uint64_t{1} << std::min<std::size_t>(word.size(), 63);
        if (!word.empty()) {
            const auto first = static_cast<unsigned char>(word[0]);
            // The top two bits pick one of four 64-bit words and the low six the bit: 'a' (97)
            // sets bit 33 of word 1.
            first_bytes_[first >> 6] |= std::uint64_t{1} << (first & 63);
        }
        std::size_t slot = hash(word) & mask_;
        while (used_[slot]) slot = (slot + 1) & mask_;
        slots_[slot] = word;
        // A separate flag marks the slot as taken, because an empty string may itself be a stored
        // word.
        used_[slot] = 1;
    }
}

std::uint64_t ReferenceWordLookup::hash(std::string_view word) noexcept {
    std::uint64_t value = 0xCBF29CE484222325ULL ^ word.size();
    for (const char c : word) value = (value ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    // The high bits mix every byte; fold them down for the mask.
    return value ^ (value >> 29);
}

bool ReferenceWordLookup::contains(std::string_view word) const noexcept {
    if (count_ == 0 || !(lengths_ >> std::min<std::size_t>(word.size(), 63) & 1)) return false;
    if (!word.empty()) {
        const auto first = static_cast<unsigned char>(word[0]);
        if (!(first_bytes_[first >> 6] >> (first & 63) & 1)) return false;
    }
    // Words are never removed, so the first free slot proves the word absent.
    for (std::size_t slot = hash(word) & mask_; used_[slot]; slot = (slot + 1) & mask_) {
        const std::string& candidate = slots_[slot];
        if (candidate.size() == word.size() &&
            (word.empty() || std::memcmp(candidate.data(), word.data(), word.size()) == 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace korvanta::testing
