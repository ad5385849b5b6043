#pragma once

// A map from text keys to shared values that keeps at most `capacity` entries, dropping the
// least recently used one to make room. The extension's per-connection caches are keyed by
// what the SQL caller passes (a rule file and analyzer arguments), so without a bound a loop
// over distinct arguments would grow the connection's memory for as long as it is open.
// Values are shared: a value dropped while a caller still uses it lives until that caller is
// done with it. Not thread-safe; the owner locks.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace korvanta::sqlite {

template <typename Value>
class RecentCache {
public:
    // capacity must be at least 1.
    explicit RecentCache(std::size_t capacity) : capacity_(capacity) {}

    // The value kept for the key, now the most recently used one; null when none is kept.
    std::shared_ptr<const Value> find(std::string_view key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    // Keeps the value for the key (replacing one kept for it), as the most recently used;
    // drops the least recently used entry when more than capacity are kept.
    void insert(std::string key, std::shared_ptr<const Value> value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(value);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(std::move(key), std::move(value));
        // The key's view points into the list node, which never moves.
        index_.emplace(std::string_view(entries_.front().first), entries_.begin());
        if (entries_.size() > capacity_) {
            index_.erase(std::string_view(entries_.back().first));
            entries_.pop_back();
        }
    }

    std::size_t size() const noexcept { return entries_.size(); }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    using Entries = std::list<std::pair<std::string, std::shared_ptr<const Value>>>;
    std::size_t capacity_;
    Entries entries_;  // most recently used first
    std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace korvanta::sqlite
