#pragma once
// Length-limited canonical Huffman codes as DEFLATE stores them (bit-reversed, LSB first).
#include <cstdint>
#include <span>

namespace orvik::capture {

// Code lengths for `freq`, none longer than `max_length`: 0 for unused symbols. A single used
// symbol gets a partner of length 1 so that every code is complete.
void huffman_lengths(std::span<const uint32_t> freq, unsigned max_length,
                     std::span<uint8_t> lengths);

// Canonical codes for `lengths` (at most 15 bits), bit-reversed for an LSB-first writer.
void huffman_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace orvik::capture
