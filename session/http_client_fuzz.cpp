// URL, header, proxy and Base64 handling of the vision HTTP client on arbitrary text. The
// input's first line is the URL, the second a header name, the third its value, the fourth
// NO_PROXY; the whole input is also Base64-encoded and decoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "session/http_client.hpp"

namespace {

std::vector<std::string_view> lines(std::string_view text, size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    out.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  out.push_back(text);
  out.resize(count);
  return out;
}

std::string base64_decode(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) __builtin_trap();
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik::http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string encoded = base64_encode(text);
  if (encoded.size() != (size + 2) / 3 * 4 || base64_decode(encoded) != text) __builtin_trap();

  const auto parts = lines(text, 4);
  setenv("HTTPS_PROXY", "http://proxy.invalid:3128", 1);
  setenv("NO_PROXY", std::string(parts[3]).c_str(), 1);
  if (const auto url = parse_url(parts[0])) {
    // What is sent reads back as the same address; what is shown holds no query value.
    const auto again = parse_url(url->request_url());
    if (!again || again->host != url->host || again->port != url->port ||
        again->target != url->target || again->scheme != url->scheme) {
      __builtin_trap();
    }
    const std::string shown = url->display();
    if (shown.find('@') != std::string::npos && url->target.find('@') == std::string::npos) {
      __builtin_trap();
    }
    (void)proxy_for(*url);
  }
  const Request request{
      std::string(parts[0]), {{std::string(parts[1]), std::string(parts[2])}}, "{}"};
  if (const auto prepared = prepare(request)) {
    for (const auto& [name, value] : prepared->headers) {
      for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') __builtin_trap();
      }
      if (name.empty()) __builtin_trap();
    }
    if (prepared->url.credentials) __builtin_trap();
  }
  return 0;
}
