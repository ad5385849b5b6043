/*
 * Builds and probes the two hash tables behind WordLookup. The constructor goes over the words
 * twice: first to count the short ones and fill the length and first-byte masks, then, with both
 * tables sized, to insert. A lookup starts at the slot insertion started at, takes the same steps
 * and gives up at a free slot, so both sides must share their hashes and no table may fill up.
 */
#include "analysis/word_lookup.hpp"

#include <algorithm>
#include <cstring>

namespace korvanta::detail {
namespace {

// Open-addressing table sizes: a power of two at least four times the count.
std::size_t table_size(std::size_t count) {
    // The free slots are what ends a probe for an absent word. Three words need 12 slots, so they
    // get 16.
    std::size_t size = 8;
    while (size < count * 4) size *= 2;
    return size;
}

unsigned log2_of(std::size_t power_of_two) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < power_of_two) ++bits;
    return bits;
}

bool is_short(const std::string& word, std::size_t short_bytes) {
    return !word.empty() && word.size() <= short_bytes;
}

}  // namespace

WordLookup::WordLookup(const StringSet& words) : count_(words.size()) {
    std::size_t short_count = 0;
    for (const std::string& word : words) {
        // Words of 63 bytes or more share bit 63, as a shift by 64 or more is undefined.
        lengths_ |= std::uint64_t{1} << std::min<std::size_t>(word.size(), 63);
        if (!word.empty()) {
            // Unsigned, so that bytes from 0x80 up do not give a negative index: 0xC3 sets bit 3
            // of element 3.
            const auto first = static_cast<unsigned char>(word[0]);
            first_bytes_[first >> 6] |= std::uint64_t{1} << (first & 63);
        }
        if (is_short(word, kShortWordBytes)) ++short_count;
    }
    const std::size_t long_count = words.size() - short_count;
    if (short_count > 0) {
        short_slots_.assign(table_size(short_count), ShortSlot{});
        // With 16 slots the shift is 60, which leaves the top four bits of the hash: an index from
        // 0 to 15.
        short_shift_ = 64 - log2_of(short_slots_.size());
    }
    // The empty word counts as long here.
    if (long_count > 0) {
        long_slots_.resize(table_size(long_count));
        long_used_.assign(long_slots_.size(), 0);
        long_mask_ = long_slots_.size() - 1;
    }
    const std::size_t short_mask = short_slots_.size() - 1;
    for (const std::string& word : words) {
        if (is_short(word, kShortWordBytes)) {
            const std::uint64_t key = short_key(word);
            std::size_t slot = short_slot(key, word.size());
            while (short_slots_[slot].length != kEmptyLength) slot = (slot + 1) & short_mask;
            short_slots_[slot] = {key, static_cast<std::uint32_t>(word.size())};
        } else {
            std::size_t slot = long_hash(word) & long_mask_;
            while (long_used_[slot]) slot = (slot + 1) & long_mask_;
            long_slots_[slot] = word;
            long_used_[slot] = 1;
        }
    }
}

bool WordLookup::contains_short_after(std::size_t slot, std::uint64_t key, std::size_t length) const noexcept {
    const std::size_t mask = short_slots_.size() - 1;
    for (slot = (slot + 1) & mask;; slot = (slot + 1) & mask) {
        const ShortSlot& entry = short_slots_[slot];
        if (entry.length == kEmptyLength) return false;
        if (entry.key == key && entry.length == length) return true;
    }
}

std::uint64_t WordLookup::long_hash(std::string_view word) noexcept {
    std::uint64_t value = 0xCBF29CE484222325ULL ^ word.size();
    for (const char c : word) value = (value ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    // The high bits mix every byte; fold them down for the mask.
    return value ^ (value >> 29);
}

bool WordLookup::contains_other(std::string_view word) const noexcept {
    // This test also guards the table: a set without empty or long words has none of the bits
    // asked for here, so an unallocated long_used_ is never indexed.
    if (!(lengths_ >> std::min<std::size_t>(word.size(), 63) & 1)) return false;
    if (word.empty()) return true;  // only the empty word has no bytes
    const auto first = static_cast<unsigned char>(word[0]);
    if (!(first_bytes_[first >> 6] >> (first & 63) & 1)) return false;
    for (std::size_t slot = long_hash(word) & long_mask_; long_used_[slot]; slot = (slot + 1) & long_mask_) {
        const std::string& candidate = long_slots_[slot];
        if (candidate.size() == word.size() && std::memcmp(candidate.data(), word.data(), word.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace korvanta::detail
