#pragma once
// The HTTPS client of the vision requests: one small interface, a WinHTTP backend in the
// Windows build and a libcurl backend in the native build. Everything a user can read (the
// failure phrases, reason phrases, URL texts) and every decision (URL and header checks,
// proxy choice, what counts as a connect error) is made here, so both backends behave alike.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace orvik::http {

// Bodies beyond this are treated as unreadable rather than held in memory.
inline constexpr size_t kMaxBodyBytes = size_t{32} << 20;

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 without brackets
  uint16_t port = 0;
  std::string target;                                              // path and query, at least "/"
  std::optional<std::pair<std::string, std::string>> credentials;  // decoded user:password

  // scheme://host[:port]/path?query, without credentials or fragment: what is sent.
  std::string request_url() const;
  // The same with every query value shown as "***" (a key may travel in the query): what
  // messages and logs show.
  std::string display() const;
  // host[:port] as a Host header / connect target would name it (IPv6 in brackets).
  std::string authority() const;
  bool secure() const { return scheme == "https"; }
};

std::optional<Url> parse_url(std::string_view text);

struct Failure {
  enum class Kind : uint8_t { Builder, Send, Decode };
  Kind kind = Kind::Send;
  // Raised while resolving, connecting or completing the TLS handshake.
  bool connect = false;
  std::string url;  // display form; empty when no URL is known

  // "error sending request for url (...)" and its kin; never the underlying cause.
  std::string text() const;
};

// "503 Service Unavailable"; "<unknown status code>" stands in for a missing phrase.
std::string status_text(int status);

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string url;
  std::vector<Header> headers;  // names in lower case
  std::string body;
};

// A request that passed every check and can be sent (and sent again) as it is.
struct PreparedRequest {
  Url url;
  std::vector<Header> headers;  // user agent and content length are the backend's
  std::string body;
  std::optional<std::string> proxy;
};

// Standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// The proxy for a URL from ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper case first,
// then lower case); none at all when REQUEST_METHOD is set (a CGI request may set HTTP_PROXY).
std::optional<std::string> proxy_for(const Url& url);

// Validates a request: a URL that does not parse, a header name that is not a token or a
// value with control characters (a pasted key with a line feed) is a builder error.
Result<PreparedRequest, Failure> prepare(const Request& request);

class Response {
 public:
  virtual ~Response() = default;
  virtual int status() const = 0;
  // Reads the whole body once; past kMaxBodyBytes, or on any read failure, a Decode failure.
  virtual Result<std::string, Failure> read_body() = 0;
};

struct SendOptions {
  std::chrono::milliseconds timeout{8000};  // the whole attempt, body included
  std::string user_agent;
  // A 5xx reply that will be retried is released without reading its body.
  bool read_server_error_body = true;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<std::unique_ptr<Response>, Failure> send(const PreparedRequest& request,
                                                          const SendOptions& options) = 0;
};

// libcurl natively, WinHTTP on Windows. Nothing on failure, with a description in `error`.
std::unique_ptr<Backend> make_platform_backend(std::string& error);

// A response whose body was read (or failed) while the request ran.
class BufferedResponse final : public Response {
 public:
  BufferedResponse(int status, Result<std::string, Failure> body)
      : status_(status), body_(std::move(body)) {}
  int status() const override { return status_; }
  Result<std::string, Failure> read_body() override { return std::move(body_); }

 private:
  int status_;
  Result<std::string, Failure> body_;
};

}  // namespace orvik::http
