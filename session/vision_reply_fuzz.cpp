// The reply readers of the vision clients on arbitrary bodies: the two wire formats, the
// field-extraction reply, the badge reply and the server text a message quotes. Nothing may
// crash, and a refused extraction reply is quoted briefly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/server_text.hpp"
#include "session/vision.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvik::read_oai_reply(text);
  (void)orvik::read_ant_reply(text);
  (void)orvik::parse_badge_reply(text, 9);

  static const std::vector<std::string> fields = {"total", "date"};
  const auto extracted = orvik::parse_extract_reply(text, fields);
  if (extracted) {
    for (const std::string& field : fields) {
      if (!extracted->contains(field)) __builtin_trap();
    }
    (void)extracted->dump(2);
  } else if (extracted.error().message().size() > 4000) {
    __builtin_trap();
  }

  static const std::vector<std::string> secrets = {"sk-1", "key"};
  const std::string shown = orvik::shown_server_text(text, 64, secrets);
  for (const char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) __builtin_trap();
  }
  if (shown.find("sk-1") != std::string::npos) __builtin_trap();
  return 0;
}
