// WinHTTP backend of the vision HTTP client (Windows build). WinHTTP has no total deadline of
// its own, so every blocking call gets the time that is left of the attempt.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "core/text/unicode.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"
#include "session/http_client.hpp"

namespace orvik::http {
namespace {

void close_internet(HINTERNET h) {
  WinHttpCloseHandle(h);
}
using InternetHandle = win32::Unique<HINTERNET, close_internet, nullptr>;

bool is_connect_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return true;
    default: return false;
  }
}

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 1, INT32_MAX));
}

void limit(HINTERNET request, Clock::time_point deadline) {
  const int ms = remaining_ms(deadline);
  WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

// The handles of one attempt, closed in reverse order of declaration (request first). A response
// owns its attempt's handles, so a reply still held (a 5xx while its retry is sent) keeps its own
// session alive.
struct Attempt {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

class WinHttpResponse final : public Response {
 public:
  WinHttpResponse(Attempt attempt, int status, Clock::time_point deadline)
      : attempt_(std::move(attempt)), status_(status), deadline_(deadline) {}
  int status() const override { return status_; }

  Result<std::string, Failure> read_body() override {
    const Failure failure{Failure::Kind::Decode, false, ""};
    std::string body;
    char buf[65536];
    for (;;) {
      if (Clock::now() >= deadline_) return Err(failure);
      limit(attempt_.request.get(), deadline_);
      DWORD got = 0;
      if (!WinHttpReadData(attempt_.request.get(), buf, sizeof buf, &got)) return Err(failure);
      if (got == 0) return body;
      if (body.size() + got > kMaxBodyBytes) return Err(failure);
      body.append(buf, got);
    }
  }

 private:
  Attempt attempt_;
  int status_;
  Clock::time_point deadline_;
};

// Holds no state between requests: every attempt opens its own session.
class WinHttpBackend final : public Backend {
 public:
  Result<std::unique_ptr<Response>, Failure> send(const PreparedRequest& request,
                                                  const SendOptions& options) override {
    // Saturates: ORVIK_VLM_TIMEOUT_MS may be near the range of a duration.
    const auto deadline = deadline_after(
        Clock::now(), static_cast<uint64_t>(std::max<int64_t>(options.timeout.count(), 0)));
    const std::string url_text = request.url.display();
    const Failure send_failure{Failure::Kind::Send, false, url_text};
    // One session per attempt: the proxy and user agent belong to the session.
    const std::wstring agent = win32::to_wide(options.user_agent);
    const std::wstring proxy = request.proxy ? win32::to_wide(*request.proxy) : std::wstring();
    Attempt a;
    a.session.reset(WinHttpOpen(
        agent.c_str(),
        request.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        request.proxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!a.session) return Err(Failure{Failure::Kind::Builder, false, url_text});
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(a.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
      WinHttpSetOption(a.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof protocols);
    }

    a.connection.reset(WinHttpConnect(a.session.get(), win32::to_wide(request.url.host).c_str(),
                                      request.url.port, 0));
    if (!a.connection) {
      return Err(Failure{Failure::Kind::Send, is_connect_error(GetLastError()), url_text});
    }
    a.request.reset(WinHttpOpenRequest(a.connection.get(), L"POST",
                                       win32::to_wide(request.url.target).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       request.url.secure() ? WINHTTP_FLAG_SECURE : 0));
    if (!a.request) return Err(Failure{Failure::Kind::Builder, false, url_text});
    HINTERNET req = a.request.get();
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
    DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
      headers += win32::to_wide(name + ": " + value) + L"\r\n";
    }
    limit(req, deadline);
    if (!WinHttpSendRequest(
            req, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(headers.size()), const_cast<char*>(request.body.data()),
            static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0)) {
      return Err(Failure{Failure::Kind::Send, is_connect_error(GetLastError()), url_text});
    }
    limit(req, deadline);
    if (Clock::now() >= deadline || !WinHttpReceiveResponse(req, nullptr)) {
      return Err(send_failure);
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return Err(send_failure);
    }
    return std::unique_ptr<Response>(
        std::make_unique<WinHttpResponse>(std::move(a), static_cast<int>(status), deadline));
  }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend(std::string& /*error*/) {
  return std::make_unique<WinHttpBackend>();
}

}  // namespace orvik::http
