#pragma once
// Sorted, disjoint code-point ranges of the generated Unicode tables, and their lookup.
#include <algorithm>
#include <cstddef>
#include <iterator>

namespace orvik::text {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

template <size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  const auto* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                    [](char32_t c, const CodeRange& r) { return c < r.lo; });
  return it != std::begin(table) && cp <= (it - 1)->hi;
}

}  // namespace orvik::text
