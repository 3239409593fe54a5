#pragma once
// The locator cache: where an element was last found, per foreground window and query, so a
// repeated search can verify one point instead of walking the tree. Entries live 30 seconds
// from their last put; the store holds at most 4096.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/geometry.hpp"

namespace orvik {

// "*" stands for the part a query does not give. Compared byte for byte.
struct LocatorKey {
  uint64_t hwnd = 0;
  std::string role;
  std::string name;
  friend bool operator==(const LocatorKey&, const LocatorKey&) = default;
};

struct LocatorKeyHash {
  size_t operator()(const LocatorKey& key) const;
};

struct LocatorHit {
  Rect rect;
  Point center;
};

// A shared handle: copies refer to the same store.
class LocatorCache {
 public:
  static constexpr std::chrono::seconds kTimeToLive{30};
  static constexpr size_t kCapacity = 4096;

  explicit LocatorCache(Clock& clock = system_clock());

  // Removes the entry when it has expired. A hit does not extend the entry's life.
  std::optional<LocatorHit> get(const LocatorKey& key) const;
  // Stores or replaces the entry with the current time.
  void put(LocatorKey key, Rect rect);
  void invalidate(const LocatorKey& key);
  size_t size() const;

 private:
  struct Entry {
    Rect rect;
    Clock::time_point stored_at;
  };
  struct Store {
    explicit Store(Clock& c) : clock(c) {}
    Clock& clock;
    std::mutex mutex;
    std::unordered_map<LocatorKey, Entry, LocatorKeyHash> entries;
    bool expired(const Entry& entry, Clock::time_point now) const {
      return now - entry.stored_at > kTimeToLive;
    }
  };
  std::shared_ptr<Store> store_;
};

}  // namespace orvik
