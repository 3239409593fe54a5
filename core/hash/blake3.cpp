#include "core/hash/blake3.hpp"

#include <algorithm>
#include <cstring>

namespace orvik::hash {
namespace {

constexpr std::array<uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                         0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr uint32_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr size_t kChunkLen = 1024;
constexpr std::array<size_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                 1, 11, 12, 5,  9, 14, 15, 8};

inline uint32_t rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

inline void g(std::array<uint32_t, 16>& s, size_t a, size_t b, size_t c, size_t d, uint32_t x,
              uint32_t y) {
  s[a] = s[a] + s[b] + x;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + y;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

std::array<uint32_t, 16> compress(const std::array<uint32_t, 8>& cv, const uint8_t* block,
                                  uint32_t block_len, uint64_t counter, uint32_t flags) {
  std::array<uint32_t, 16> m;
  for (size_t i = 0; i < 16; ++i) {
    m[i] = uint32_t{block[i * 4]} | uint32_t{block[i * 4 + 1]} << 8 |
           uint32_t{block[i * 4 + 2]} << 16 | uint32_t{block[i * 4 + 3]} << 24;
  }
  std::array<uint32_t, 16> s = {cv[0],
                                cv[1],
                                cv[2],
                                cv[3],
                                cv[4],
                                cv[5],
                                cv[6],
                                cv[7],
                                kIv[0],
                                kIv[1],
                                kIv[2],
                                kIv[3],
                                static_cast<uint32_t>(counter),
                                static_cast<uint32_t>(counter >> 32),
                                block_len,
                                flags};
  for (int round = 0; round < 7; ++round) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    std::array<uint32_t, 16> permuted;
    for (size_t i = 0; i < 16; ++i) permuted[i] = m[kPermutation[i]];
    m = permuted;
  }
  for (size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

std::array<uint32_t, 8> first8(const std::array<uint32_t, 16>& s) {
  std::array<uint32_t, 8> out;
  std::copy_n(s.begin(), 8, out.begin());
  return out;
}

// The last compression of a node, kept open so the root flag can still be added.
struct Output {
  std::array<uint32_t, 8> cv;
  std::array<uint8_t, 64> block;
  uint32_t block_len;
  uint64_t counter;
  uint32_t flags;
  std::array<uint32_t, 8> chaining_value() const {
    return first8(compress(cv, block.data(), block_len, counter, flags));
  }
};

Output parent_output(const std::array<uint32_t, 8>& left, const std::array<uint32_t, 8>& right) {
  Output o{kIv, {}, 64, 0, kParent};
  for (size_t i = 0; i < 8; ++i) {
    for (size_t b = 0; b < 4; ++b) {
      o.block[i * 4 + b] = static_cast<uint8_t>(left[i] >> (8 * b));
      o.block[32 + i * 4 + b] = static_cast<uint8_t>(right[i] >> (8 * b));
    }
  }
  return o;
}

}  // namespace

Blake3::Blake3() {
  chunk_.cv = kIv;
}

void Blake3::add_chunk_cv(std::array<uint32_t, 8> cv, uint64_t total_chunks) {
  // Merge completed subtrees: one merge per trailing zero bit of the chunk count.
  while ((total_chunks & 1) == 0) {
    cv = parent_output(cv_stack_.back(), cv).chaining_value();
    cv_stack_.pop_back();
    total_chunks >>= 1;
  }
  cv_stack_.push_back(cv);
}

void Blake3::update(std::span<const uint8_t> input) {
  while (!input.empty()) {
    if (chunk_.len() == kChunkLen) {
      // The chunk is full and more input follows: finish it and start the next one.
      const Output out{chunk_.cv, chunk_.block, chunk_.block_len, chunk_.counter,
                       kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0u)};
      const uint64_t total = chunk_.counter + 1;
      add_chunk_cv(out.chaining_value(), total);
      chunk_ = ChunkState{kIv, total, {}, 0, 0};
    }
    if (chunk_.block_len == 64) {
      const uint32_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      chunk_.cv = first8(compress(chunk_.cv, chunk_.block.data(), 64, chunk_.counter, flags));
      ++chunk_.blocks_compressed;
      chunk_.block = {};
      chunk_.block_len = 0;
    }
    const size_t take = std::min<size_t>(64 - chunk_.block_len, input.size());
    std::memcpy(chunk_.block.data() + chunk_.block_len, input.data(), take);
    chunk_.block_len = static_cast<uint8_t>(chunk_.block_len + take);
    input = input.subspan(take);
  }
}

Blake3Digest Blake3::finalize() const {
  Output out{chunk_.cv, chunk_.block, chunk_.block_len, chunk_.counter,
             kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0u)};
  for (auto it = cv_stack_.rbegin(); it != cv_stack_.rend(); ++it) {
    out = parent_output(*it, out.chaining_value());
  }
  const std::array<uint32_t, 16> words =
      compress(out.cv, out.block.data(), out.block_len, 0, out.flags | kRoot);
  Blake3Digest digest;
  for (size_t i = 0; i < 8; ++i) {
    for (size_t b = 0; b < 4; ++b) digest[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return digest;
}

Blake3Digest blake3(std::span<const uint8_t> input) {
  Blake3 hasher;
  hasher.update(input);
  return hasher.finalize();
}

}  // namespace orvik::hash
