#pragma once

// A fixed set of words looked up by a view of bytes, for the per-token stop-word and
// keyword tests: no std::string is made or hashed per token. A word of one to eight bytes,
// as every default stop word and most tokens are, is packed into one 64-bit key, hashed with
// one multiplication and compared as one key and a length, inline; no length or first-byte
// filter goes first, since about a third of English tokens pass it and its branches cost
// more than the lookup. Other words are first tested against the lengths and first bytes
// of the set, then hashed byte by byte and compared with memcmp. Both tables use open
// addressing with linear probing and are at most a quarter full. Membership is exact byte
// equality, as with the hash set it is built from.

#include <korvanta/string_set.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::detail {

class WordLookup {
public:
    WordLookup() = default;
    explicit WordLookup(const StringSet& words);

    bool empty() const noexcept { return count_ == 0; }

    // Inline for the words of one to eight bytes, which most tokens are: the key, its slot
    // and one comparison.
    bool contains(std::string_view word) const noexcept {
        const std::size_t size = word.size();
        if (size - 1 >= kShortWordBytes) return contains_other(word);
        const std::uint64_t key = short_key(word);
        const std::size_t slot = short_slot(key, size);
        const ShortSlot& entry = short_slots_[slot];
        if (((entry.key ^ key) | (entry.length ^ size)) == 0) return true;
        if (entry.length == kEmptyLength) return false;
        return contains_short_after(slot, key, size);
    }

private:
    static constexpr std::size_t kShortWordBytes = 8;
    // A length no word has, which marks an empty short slot.
    static constexpr std::uint32_t kEmptyLength = 0xFFFFFFFFu;

    struct ShortSlot {
        std::uint64_t key = 0;
        std::uint32_t length = kEmptyLength;
    };

    // Every byte of a word of one to eight bytes in at most two loads, which may overlap and
    // never read past the word: for a given length the key tells the words apart, and the
    // length is compared beside it.
    static std::uint64_t short_key(std::string_view word) noexcept {
        const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
        const std::size_t size = word.size();
        if (size >= 4) {
            std::uint32_t head = 0;
            std::uint32_t tail = 0;
            std::memcpy(&head, bytes, 4);
            std::memcpy(&tail, bytes + size - 4, 4);
            return head | std::uint64_t{tail} << 32;
        }
        return bytes[0] | std::uint64_t{bytes[size / 2]} << 8 | std::uint64_t{bytes[size - 1]} << 16;
    }

    // The top bits of a multiplicative hash of the key and length.
    std::size_t short_slot(std::uint64_t key, std::size_t length) const noexcept {
        return static_cast<std::size_t>(((key ^ length) * 0x9E3779B97F4A7C15ULL) >> short_shift_);
    }

    // The probe past the first slot, for the rare chains.
    bool contains_short_after(std::size_t slot, std::uint64_t key, std::size_t length) const noexcept;
    // Words of no or more than eight bytes: the length and first-byte tests, then the table of
    // long words.
    bool contains_other(std::string_view word) const noexcept;

    static std::uint64_t long_hash(std::string_view word) noexcept;

    // Bit n set when some word has n bytes (n capped at 63); the first bytes of the words.
    std::uint64_t lengths_ = 0;
    std::uint64_t first_bytes_[4] = {0, 0, 0, 0};
    // Never empty, so that a lookup needs no test for that: without short words, two free
    // slots (the hash's top bit picks one).
    std::vector<ShortSlot> short_slots_ = std::vector<ShortSlot>(2);
    unsigned short_shift_ = 63;
    std::vector<std::string> long_slots_;
    std::vector<unsigned char> long_used_;
    std::size_t long_mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace korvanta::detail
