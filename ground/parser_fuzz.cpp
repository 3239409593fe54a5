// libFuzzer target: the vision reply parser must accept any bytes without crashing and give
// the same answer twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ground/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = orvik::parse_vision_reply(text);
  if (first != orvik::parse_vision_reply(text)) std::abort();
  return 0;
}
