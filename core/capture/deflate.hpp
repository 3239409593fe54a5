#pragma once
// A zlib stream (DEFLATE with a zlib header and Adler-32) tuned for filtered screen images:
// greedy LZ77 that tries the previous match distance and one hashed position, and Huffman
// codes built for each block, with stored blocks where coding would not pay.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/simd.hpp"

namespace orvik::capture {

// The bytes to compress, produced in order as the compressor asks for them, so that a
// caller's transform (an image filter) runs on data that stays in cache.
class ZlibSource {
 public:
  virtual ~ZlibSource() = default;
  virtual size_t size() const = 0;
  // Fills `out` with the bytes from `offset` on; calls come in order, without gaps.
  virtual void read(size_t offset, std::span<uint8_t> out) = 0;
};

// Appends the zlib stream of `data` to `out`. `row`, when not 0, is the length of the image
// rows in `data`: the rows above are tried as matches too.
void zlib_compress(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t row = 0,
                   SimdLevel level = best_simd_level());
void zlib_compress(ZlibSource& source, std::vector<uint8_t>& out, size_t row = 0,
                   SimdLevel level = best_simd_level());

}  // namespace orvik::capture
