#pragma once

// A small per-thread memory of what the English token steps made of recent short tokens
// (up to max_length bytes of UTF-8, ASCII or not). Words in text repeat with a steep
// frequency curve, so most tokens are ones seen a moment ago: for them one hash and one
// compare give back the finished result (stop word or not, keyword flag, term text) in place
// of the normalization, the two word lookups and the stemmer.
//
// The steps are a pure function of the token's bytes and of the chain's options and word
// sets, so a remembered result is exact as long as it is only ever given back to the same
// chain: each entry carries the id of the chain that made it, a number no other chain of
// the process ever gets (an address could be reused by a later chain). Entries are only made
// for tokens that come in without the keyword flag, which the key therefore need not hold.
//
// Each thread has its own table, so no locks; the table is direct-mapped, one 64-byte line
// per slot with the key and the term stored inline: no allocation per token, and a new
// token simply replaces the one in its slot. 16384 slots (1 MiB, which stays in a core's L2
// cache) keep about 90% of an English text's tokens; 8192 kept 87%, and two ways per set
// kept more but cost more time than they saved, as a lookup then reads two lines.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/padded_words.hpp"

namespace korvanta::detail {

class EnglishTermCache {
public:
    // Longer tokens, and tokens whose term would be longer, are not kept.
    static constexpr std::size_t max_length = 24;
    static constexpr unsigned slot_bits = 14;
    static constexpr std::size_t slot_count = std::size_t{1} << slot_bits;

    // A token's bytes zero-padded to max_length, read as words for the hash and the compare.
    struct Key {
        std::array<std::uint64_t, max_length / 8> words{};
        std::uint8_t length = 0;
        bool ascii = false;

        static_assert(max_length == 24, "the key is built from three words");

        // The token must be at most max_length bytes.
        explicit Key(std::string_view token)
            : words{padded_word(token, 0), padded_word(token, 1), padded_word(token, 2)},
              length(static_cast<std::uint8_t>(token.size())) {
            ascii = ((words[0] | words[1] | words[2]) & 0x8080808080808080ULL) == 0;
        }

        // Writes the token's bytes and zeros up to max_length to out.
        void copy_bytes_to(char* out) const {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, words.data(), max_length);
            } else {
                for (std::size_t i = 0; i < max_length; ++i) {
                    out[i] = static_cast<char>(words[i / 8] >> (8 * (i % 8)));
                }
            }
        }
    };

    struct alignas(64) Entry {
        std::array<std::uint64_t, max_length / 8> key_words{};
        std::uint64_t chain_id = 0;  // 0: an empty slot; chains get ids from 1
        std::array<char, max_length> term{};
        std::uint8_t key_length = 0;
        std::uint8_t term_length = 0;
        bool kept = false;
        bool keyword = false;
    };

    // A fresh id for a chain, never given out before in this process.
    static std::uint64_t new_chain_id();

    // The calling thread's table, made on first use.
    static EnglishTermCache& for_this_thread();

    // The entry that chain_id made for this key, or nullptr.
    const Entry* find(std::uint64_t chain_id, const Key& key) const {
        const Entry& entry = slots_[slot_of(key)];
        if (entry.chain_id != chain_id || entry.key_length != key.length ||
            entry.key_words != key.words) {
            return nullptr;
        }
        return &entry;
    }

    // Remembers what the steps made of a key for chain_id; a term longer than
    // max_length is not kept.
    void store(std::uint64_t chain_id, const Key& key, bool kept, bool keyword, std::string_view term);

private:
    static std::size_t slot_of(const Key& key) {
        std::uint64_t h = key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15ULL) ^
                          (key.words[2] * 0xC2B2AE3D27D4EB4FULL) ^ key.length;
        h *= 0xFF51AFD7ED558CCDULL;
        return static_cast<std::size_t>(h >> (64 - slot_bits));
    }

    std::array<Entry, slot_count> slots_{};
};

static_assert(sizeof(EnglishTermCache::Entry) == 64, "one cache line per slot");

}  // namespace korvanta::detail
