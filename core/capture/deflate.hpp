#pragma once
// A zlib stream (DEFLATE with a zlib header and Adler-32) tuned for filtered screen images:
// greedy LZ77 that tries the previous match distance and one hashed position, and Huffman
// codes built for each block, with stored blocks where coding would not pay.
#include <cstdint>
#include <span>
#include <vector>

#include "core/simd.hpp"

namespace orvik::capture {

// Appends the zlib stream of `data` to `out`. `row`, when not 0, is the length of the image
// rows in `data`: the rows above are tried as matches too.
void zlib_compress(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t row = 0,
                   SimdLevel level = best_simd_level());

}  // namespace orvik::capture
