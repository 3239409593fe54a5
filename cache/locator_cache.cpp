/*
 * Implements the locator cache as a mutex-guarded hash map shared by every copy of the handle. get
 * drops an entry it finds expired, and put stamps each entry with the clock's current time. A put
 * of a new key into a full store first purges expired entries, then, if still full, evicts the
 * entry with the oldest stamp.
 */
#include "cache/locator_cache.hpp"

#include <algorithm>
#include <functional>

namespace orvik {

size_t LocatorKeyHash::operator()(const LocatorKey& key) const {
  size_t h = std::hash<uint64_t>{}(key.hwnd);
  for (const std::string* part : {&key.role, &key.name}) {
    h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

LocatorCache::LocatorCache(Clock& clock) : store_(std::make_shared<Store>(clock)) {}

std::optional<LocatorHit> LocatorCache::get(const LocatorKey& key) const {
  std::lock_guard lock(store_->mutex);
  const auto it = store_->entries.find(key);
  if (it == store_->entries.end()) return std::nullopt;
  if (store_->expired(it->second, store_->clock.now())) {
    store_->entries.erase(it);
    return std::nullopt;
  }
  return LocatorHit{it->second.rect, it->second.rect.center()};
}

void LocatorCache::put(LocatorKey key, Rect rect) {
  std::lock_guard lock(store_->mutex);
  auto& entries = store_->entries;
  const Clock::time_point now = store_->clock.now();
  // A key already present is only replaced, so it neither purges nor evicts and the size stays the
  // same.
  if (entries.size() >= kCapacity && !entries.contains(key)) {
    std::erase_if(entries, [&](const auto& item) { return store_->expired(item.second, now); });
    if (entries.size() >= kCapacity) {
      // A linear scan over up to 4096 entries; among equal stamps, the first in hash-map order is
      // chosen.
      const auto oldest = std::min_element(
          entries.begin(), entries.end(),
          [](const auto& a, const auto& b) { return a.second.stored_at < b.second.stored_at; });
      if (oldest != entries.end()) {
        const LocatorKey victim = oldest->first;  // erase by a key that outlives the node
        entries.erase(victim);
      }
    }
  }
  entries.insert_or_assign(std::move(key), Entry{rect, now});
}

void LocatorCache::invalidate(const LocatorKey& key) {
  std::lock_guard lock(store_->mutex);
  store_->entries.erase(key);
}

size_t LocatorCache::size() const {
  std::lock_guard lock(store_->mutex);
  return store_->entries.size();
}

}  // namespace orvik
