#pragma once
// The two checksums a PNG file carries: CRC-32 of each chunk and Adler-32 of the zlib stream.
#include <cstdint>
#include <span>

#include "core/simd.hpp"

namespace orvik::capture {

// CRC-32 (ISO-HDLC, reflected 0xEDB88320) continued from `crc` (0 to start).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// Adler-32 continued from `adler` (1 to start).
uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler = 1,
                 SimdLevel level = best_simd_level());

}  // namespace orvik::capture
