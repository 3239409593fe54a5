#include "core/capture/huffman.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace orvik::capture {
namespace {

constexpr size_t kMaxSymbols = 320;

// Depths of a Huffman tree over leaves sorted by weight, built with the two-queue method:
// merged nodes are made in non-decreasing weight, so the queues stay sorted.
unsigned tree_depths(std::span<const uint64_t> weights, std::span<uint8_t> depth) {
  const size_t n = weights.size();
  std::array<uint64_t, 2 * kMaxSymbols> weight{};
  std::array<uint16_t, 2 * kMaxSymbols> parent{};
  std::copy(weights.begin(), weights.end(), weight.begin());
  size_t leaf = 0, inner = n;
  auto take = [&](size_t made) {
    if (leaf < n && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (size_t made = n; made < 2 * n - 1; ++made) {
    const size_t x = take(made);
    const size_t y = take(made);
    weight[made] = weight[x] + weight[y];
    parent[x] = parent[y] = static_cast<uint16_t>(made);
  }
  std::array<uint8_t, 2 * kMaxSymbols> d{};
  unsigned deepest = 0;
  for (size_t k = 2 * n - 2; k-- > 0;) {
    d[k] = static_cast<uint8_t>(d[parent[k]] + 1);
    deepest = std::max<unsigned>(deepest, d[k]);
  }
  std::copy(d.begin(), d.begin() + static_cast<ptrdiff_t>(n), depth.begin());
  return deepest;
}

}  // namespace

void huffman_lengths(std::span<const uint32_t> freq, unsigned max_length,
                     std::span<uint8_t> lengths) {
  std::fill(lengths.begin(), lengths.end(), uint8_t{0});
  // (frequency, symbol) in one key: sorting it orders by weight, ties by symbol.
  std::vector<uint64_t> keys;
  keys.reserve(freq.size());
  for (size_t s = 0; s < freq.size(); ++s) {
    if (freq[s] != 0) keys.push_back((uint64_t{freq[s]} << 16) | s);
  }
  if (keys.empty()) return;
  if (keys.size() == 1) {
    const size_t only = keys[0] & 0xFFFF;
    lengths[only] = 1;
    lengths[only == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(keys.begin(), keys.end());
  std::vector<uint64_t> weights(keys.size());
  std::vector<uint8_t> depth(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) weights[i] = keys[i] >> 16;
  // Flattening the weights shortens the deepest codes; with every weight 1 the tree is
  // balanced, well within the limits DEFLATE sets for its alphabets.
  while (tree_depths(weights, depth) > max_length) {
    for (uint64_t& w : weights) w = (w >> 1) | 1;
  }
  for (size_t i = 0; i < keys.size(); ++i) lengths[keys[i] & 0xFFFF] = depth[i];
}

void huffman_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  std::array<uint16_t, 16> count{};
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  std::array<uint16_t, 16> next{};
  uint32_t code = 0;
  for (size_t bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(code);
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    const unsigned l = lengths[s];
    if (l == 0) {
      codes[s] = 0;
      continue;
    }
    uint32_t c = next[l]++;
    uint32_t reversed = 0;
    for (unsigned b = 0; b < l; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

}  // namespace orvik::capture
