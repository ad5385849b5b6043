#include "english_term_cache.hpp"

#include <atomic>
#include <cstring>
#include <memory>

namespace korvanta::detail {

std::uint64_t EnglishTermCache::new_chain_id() {
    static std::atomic<std::uint64_t> last_id{0};
    return last_id.fetch_add(1, std::memory_order_relaxed) + 1;
}

EnglishTermCache& EnglishTermCache::for_this_thread() {
    // Made on first use, so that threads that never analyze English text carry no table.
    thread_local const std::unique_ptr<EnglishTermCache> cache = std::make_unique<EnglishTermCache>();
    return *cache;
}

void EnglishTermCache::store(std::uint64_t chain_id, const Key& key, bool kept, bool keyword,
                             std::string_view term) {
    if (term.size() > max_length) return;
    Entry& entry = slots_[slot_of(key)];
    entry.key_words = key.words;
    entry.key_length = key.length;
    entry.chain_id = chain_id;
    // A dropped token's term is empty and may have no bytes behind it at all.
    if (!term.empty()) std::memcpy(entry.term.data(), term.data(), term.size());
    entry.term_length = static_cast<std::uint8_t>(term.size());
    entry.kept = kept;
    entry.keyword = keyword;
}

}  // namespace korvanta::detail
