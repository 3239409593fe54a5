/*
 * Re-checks a cached locator entry against the live UI tree. lookup_cached takes the stored
 * centre, asks automation for the element at that point and keeps the entry only if
 * cached_element_verifies accepts it; otherwise it invalidates the entry and reports stale.
 */
#include "cache/cached_lookup.hpp"

#include "core/text/unicode.hpp"

namespace orvik {

bool cached_element_verifies(const uia::Element& element, CachedQueryKind kind,
                             std::string_view query) {
  if (kind == CachedQueryKind::Name) {
    return text::to_lower(uia::element_name(element)) == text::to_lower(query);
  }
  const std::string_view role = uia::role_name(uia::element_control_type(element));
  return role == query || uia::roles_compatible(query, role);
}

CachedLookup lookup_cached(LocatorCache& cache, const LocatorKey& key, uia::Automation& automation,
                           CachedQueryKind kind, std::string_view query) {
  const std::optional<LocatorHit> hit = cache.get(key);
  // No entry, or an expired one, is neither a hit nor stale.
  if (!hit) return {};
  uia::ElementPtr element = uia::element_from_point(automation, hit->center);
  if (element && cached_element_verifies(*element, kind, query))
    return {std::move(element), false, hit->rect};
  cache.invalidate(key);
  return {nullptr, true, {}};
}

}  // namespace orvik
