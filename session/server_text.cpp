#include "session/server_text.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/system/env.hpp"
#include "core/text/unicode.hpp"

namespace orvik {
namespace {

std::vector<std::string> configured_secrets() {
  std::vector<std::string> secrets;
  for (const char* name :
       {"ORVIK_VISION_API_KEY", "OPENAI_API_KEY", "NVIDIA_API_KEY", "ANTHROPIC_API_KEY"}) {
    const auto value = env::get(name);
    if (!value) continue;
    // Sent as given by one transport and trimmed by the other: hide both forms.
    secrets.push_back(*value);
    secrets.emplace_back(text::trim_white_space(*value));
  }
  return secrets;
}

std::string masked(std::string_view text, std::span<const std::string> secrets) {
  std::vector<std::string_view> order;
  for (const std::string& s : secrets) {
    if (!s.empty()) order.push_back(s);
  }
  // Longest first, so a key that contains another is hidden whole.
  std::sort(order.begin(), order.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto hit = std::find_if(order.begin(), order.end(), [&](std::string_view secret) {
      return text.substr(pos).starts_with(secret);
    });
    if (hit != order.end()) {
      out += "***";
      pos += hit->size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}

}  // namespace

std::string shown_server_text(std::string_view text, size_t max_chars,
                              std::span<const std::string> secrets) {
  // Each character shown comes from at most four bytes or one whole secret: a body of
  // megabytes is masked only as far as it will be shown.
  size_t longest = 4;
  for (const std::string& s : secrets) longest = std::max(longest, s.size());
  if (max_chars < text.size() / longest) text = text.substr(0, (max_chars + 1) * longest);
  const std::string clean = text::utf8_lossy(masked(text, secrets));
  std::string out;
  size_t pos = 0;
  for (size_t count = 0; count < max_chars && pos < clean.size(); ++count) {
    const char32_t cp = text::decode_utf8(clean, pos);
    if ((cp < 0x20 && cp != U'\n' && cp != U'\t') || (cp >= 0x7F && cp < 0xA0)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      text::append_utf8(out, cp);
    }
  }
  return out;
}

std::string shown_server_text(std::string_view text, size_t max_chars) {
  return shown_server_text(text, max_chars, configured_secrets());
}

}  // namespace orvik
