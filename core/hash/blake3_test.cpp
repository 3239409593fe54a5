#include "core/hash/blake3.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orvik::hash {
namespace {

std::string hex(const Blake3Digest& d) {
  std::string s;
  char buf[3];
  for (uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

std::vector<uint8_t> input(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 251);
  return v;
}

// The first 32 bytes of the official test vectors (inputs of byte i % 251).
TEST(Blake3, OfficialTestVectors) {
  const std::pair<size_t, const char*> cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
      {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
  };
  for (const auto& [len, expected] : cases) {
    SCOPED_TRACE(len);
    const std::vector<uint8_t> in = input(len);
    EXPECT_EQ(hex(blake3(in)), expected);
    // Fed in uneven pieces, across block and chunk boundaries.
    Blake3 pieces;
    for (size_t at = 0; at < len;) {
      const size_t n = std::min<size_t>(len - at, 1 + at % 97);
      pieces.update(std::span(in).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(hex(pieces.finalize()), expected);
  }
}

}  // namespace
}  // namespace orvik::hash
