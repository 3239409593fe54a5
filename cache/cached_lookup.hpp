#pragma once
// Re-resolving a locator-cache entry on the live tree: the element now at the stored centre
// must still answer the query, or the entry is dropped.
#include <string_view>

#include "cache/locator_cache.hpp"
#include "core/uia/tree.hpp"

namespace orvik {

enum class CachedQueryKind : uint8_t { Name, Role };

// Name: the whole lower-cased names are equal. Role: the element's role equals the queried
// role or is compatible with it.
bool cached_element_verifies(const uia::Element& element, CachedQueryKind kind,
                             std::string_view query);

struct CachedLookup {
  uia::ElementPtr element;  // the verified element of a hit
  bool stale = false;       // an entry existed but did not verify; it has been invalidated
  Rect rect;                // the stored rectangle of a hit
};

CachedLookup lookup_cached(LocatorCache& cache, const LocatorKey& key, uia::Automation& automation,
                           CachedQueryKind kind, std::string_view query);

}  // namespace orvik
