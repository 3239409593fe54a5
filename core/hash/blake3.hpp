#pragma once
// BLAKE3 (default unkeyed mode, 32-byte output), portable scalar implementation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvik::hash {

using Blake3Digest = std::array<uint8_t, 32>;

class Blake3 {
 public:
  Blake3();
  void update(std::span<const uint8_t> input);
  Blake3Digest finalize() const;

 private:
  struct ChunkState {
    std::array<uint32_t, 8> cv;
    uint64_t counter = 0;
    std::array<uint8_t, 64> block{};
    uint8_t block_len = 0;
    uint8_t blocks_compressed = 0;
    size_t len() const { return size_t{blocks_compressed} * 64 + block_len; }
  };
  void add_chunk_cv(std::array<uint32_t, 8> cv, uint64_t total_chunks);

  ChunkState chunk_;
  std::vector<std::array<uint32_t, 8>> cv_stack_;
};

Blake3Digest blake3(std::span<const uint8_t> input);

}  // namespace orvik::hash
