/*
 * Turns request descriptions into validated, ready-to-send requests. parse_url accepts only http
 * and https URLs, lowercasing scheme and host, dropping the fragment, and keeping any
 * user:password apart. prepare then picks a proxy from the environment, checks and lowercases
 * header names, and turns URL credentials into a Basic Authorization header while stripping them
 * from the URL. display hides every query value, so failures built from it can show the URL
 * without leaking parameters. status_text and Failure::text give the readable forms used in error
 * messages.
 */
#include "session/http_client.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/system/env.hpp"
#include "core/text/unicode.hpp"

namespace orvik::http {
namespace {

// ASCII-only, so it does not depend on locale and leaves non-ASCII bytes unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only well-formed escapes are decoded ("%2F" becomes "/"). A '%' without two hex digits after it
// is copied literally.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The token character set of HTTP header field names.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Rejects C0 controls other than tab, and 0x7F, so a value cannot carry CR or LF and break the
// header block.
bool valid_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// Token characters without '%', so percent-encoded host names are refused.
bool valid_host_char(char c) {
  return is_token_char(c) && c != '%';
}

}  // namespace

std::string Url::authority() const {
  // A host containing ':' can only be an IPv6 literal and needs brackets back. The port is written
  // only when it differs from the scheme's default, so https on 443 prints the bare host and http
  // on 8080 prints "host:8080".
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const uint16_t default_port = secure() ? 443 : 80;
  if (port != default_port) out += ":" + std::to_string(port);
  return out;
}

std::string Url::request_url() const {
  return scheme + "://" + authority() + target;
}

// Keeps keys but masks every value. "/v1?a=1&b" shows as "/v1?a=***&***": the bare "b" is masked
// too, and empty pieces stay empty.
std::string Url::display() const {
  const size_t question = target.find('?');
  if (question == std::string::npos) return request_url();
  std::string shown = scheme + "://" + authority() + target.substr(0, question + 1);
  const std::string_view query = std::string_view(target).substr(question + 1);
  size_t start = 0;
  // The bound is <= so that a trailing empty piece after a final '&' is still visited.
  while (start <= query.size()) {
    const size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, amp - start);
    if (start > 0) shown += '&';
    // A piece without "=" may be a bare key: it is a value too.
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      shown.append(piece.substr(0, eq + 1)) += "***";
    } else if (!piece.empty()) {
      shown += "***";
    }
    start = amp + 1;
  }
  return shown;
}

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and blanks are ignored, as browsers and URL libraries do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // After trimming, any blank or control character left inside makes the URL invalid.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
      })) {
    return std::nullopt;
  }
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#'. The fragment is dropped here, so it never
  // reaches the target.
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (const size_t hash = tail.find('#'); hash != std::string_view::npos)
    tail = tail.substr(0, hash);

  // rfind lets the userinfo itself contain '@'. The password starts after the first ':', and a
  // missing password becomes an empty string.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t sep = userinfo.find(':');
    url.credentials = std::pair{
        percent_decode(userinfo.substr(0, sep)),
        sep == std::string_view::npos ? std::string() : percent_decode(userinfo.substr(sep + 1))};
    authority = authority.substr(at + 1);
  }
  std::string_view port_text;
  // A bracketed host may hold only hex digits, ':' and '.'. Anything after ']' must be ":port".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = lower(authority.substr(1, close - 1));
    if (url.host.empty() || url.host.find_first_not_of("0123456789abcdef:.") != std::string::npos) {
      return std::nullopt;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // The last ':' separates the port. An unbracketed host that still contains ':' then fails the
    // host-character check.
    const size_t sep = authority.rfind(':');
    url.host = lower(authority.substr(0, sep));
    if (sep != std::string_view::npos) port_text = authority.substr(sep + 1);
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), valid_host_char)) {
      return std::nullopt;
    }
  }
  url.port = url.secure() ? 443 : 80;
  // An empty port, as in "h:", keeps the default. Otherwise the port must be all digits and at
  // most 65535.
  if (!port_text.empty()) {
    unsigned value = 0;
    const auto [ptr, ec] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || ptr != port_text.data() + port_text.size() || value > 65535) {
      return std::nullopt;
    }
    url.port = static_cast<uint16_t>(value);
  }
  // The target always starts with '/': an empty tail becomes "/" and "?q" becomes "/?q".
  url.target = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  return url;
}

std::string Failure::text() const {
  std::string out;
  switch (kind) {
    case Kind::Builder: out = "builder error"; break;
    case Kind::Send: out = "error sending request"; break;
    case Kind::Decode: out = "error decoding response body"; break;
  }
  // The URL is shown only when known. A URL that fails to parse leaves it empty, so the raw text
  // is never echoed.
  if (!url.empty()) out += " for url (" + url + ")";
  return out;
}

std::string status_text(int status) {
  // The final {0, ""} entry is a sentinel that the search below excludes.
  static constexpr std::array<std::pair<int, std::string_view>, 61> kReasons = {{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
      {0, ""},
  }};
  std::string out = std::to_string(status) + " ";
  // Searches every entry except the sentinel. Unknown codes give, for example, "599 <unknown
  // status code>", while 404 gives "404 Not Found".
  const auto* it = std::find_if(kReasons.begin(), kReasons.end() - 1,
                                [&](const auto& entry) { return entry.first == status; });
  out += it != kReasons.end() - 1 ? it->second : std::string_view("<unknown status code>");
  return out;
}

namespace {

std::optional<std::string> env_pair(const char* upper, const char* lower_name) {
  for (const char* name : {upper, lower_name}) {
    // The upper-case name is tried first, and an empty value counts as unset.
    if (auto v = env::get(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

// Entries are comma-separated, trimmed and lowercased, and "*" matches everything. Brackets and
// leading dots are removed, so ".corp" matches "corp" and "a.corp" but not "xcorp", since a suffix
// must start at a dot. The host is already lowercase from parse_url.
bool no_proxy_matches(std::string_view list, std::string_view host) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string entry = lower(text::trim_white_space(list.substr(start, comma - start)));
    start = comma + 1;
    if (entry == "*") return true;
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    while (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> proxy_for(const Url& url) {
  // When REQUEST_METHOD is set, as under CGI, no proxy is taken from the environment, because
  // HTTP_PROXY could then come from a request header.
  if (env::get("REQUEST_METHOD")) return std::nullopt;
  auto proxy =
      url.secure() ? env_pair("HTTPS_PROXY", "https_proxy") : env_pair("HTTP_PROXY", "http_proxy");
  // The scheme's own proxy variable wins, and ALL_PROXY is only the fallback.
  if (!proxy) proxy = env_pair("ALL_PROXY", "all_proxy");
  if (!proxy) return std::nullopt;
  if (const auto no_proxy = env_pair("NO_PROXY", "no_proxy");
      no_proxy && no_proxy_matches(*no_proxy, url.host)) {
    return std::nullopt;
  }
  return proxy;
}

Result<PreparedRequest, Failure> prepare(const Request& request) {
  auto url = parse_url(request.url);
  if (!url) return Err(Failure{Failure::Kind::Builder, false, ""});
  PreparedRequest out{*url, {}, request.body, proxy_for(*url)};
  // Header failures carry the masked URL, never its query values or credentials.
  const Failure builder{Failure::Kind::Builder, false, url->display()};
  bool has_authorization = false;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char) ||
        !valid_header_value(value)) {
      return Err(builder);
    }
    // An explicit Authorization header, in any case, takes precedence over URL credentials.
    has_authorization = has_authorization || lower(name) == "authorization";
    out.headers.emplace_back(lower(name), value);
  }
  // Credentials written in the URL travel as Basic authorization, never in the URL text.
  if (url->credentials && !has_authorization) {
    const std::string pair = url->credentials->first + ":" + url->credentials->second;
    if (!valid_header_value(pair)) return Err(builder);
    out.headers.emplace_back("authorization", "Basic " + base64_encode(pair));
  }
  // Credentials are always removed, whether or not they became a header.
  out.url.credentials.reset();
  return out;
}

// Standard base64 with '=' padding: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==".
std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes remain. They are encoded from a zero-filled group, and each missing byte
  // becomes one '='.
  if (const size_t left = bytes.size() - i; left > 0) {
    const uint32_t n = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace orvik::http
