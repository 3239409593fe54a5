#pragma once
// Thumbnails and fingerprints for idle detection: a whole-screen capture averaged into an
// n x n grid, hashed so successive frames compare 32 bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/capture/frame.hpp"
#include "core/hash/blake3.hpp"

namespace orvik::capture {

// n x n cells of 4 bytes (R, G, B, A), each the floor of its cell's channel means; cells are
// max(1, width / n) x max(1, height / n) pixels, the remainder at the right and bottom is
// ignored and cells past a small frame's edge stay 0. n = 0 counts as 1. Throws
// std::length_error when n * n * 4 does not fit in size_t.
std::vector<uint8_t> thumbnail(const Frame& frame, size_t n);
// The thumbnail of a whole-screen capture, built under the capture lock.
[[nodiscard]] CoreResult<std::vector<uint8_t>> capture_thumbnail(size_t n);

hash::Blake3Digest frame_fingerprint(std::span<const uint8_t> bytes);

}  // namespace orvik::capture
