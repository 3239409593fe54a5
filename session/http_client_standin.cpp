// libcurl backend of the vision HTTP client (native build).
#include <curl/curl.h>

#include <mutex>

#include "session/http_client.hpp"

namespace orvik::http {
namespace {

struct Transfer {
  bool read_server_error_body = true;
  bool head_done = false;
  long status = 0;
  bool too_large = false;
  std::string body;
  CURL* curl = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      t->head_done = true;
      t->status = code;
      if (code >= 500 && code <= 599 && !t->read_server_error_body) return 0;  // stop here
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > kMaxBodyBytes) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Failures while resolving, connecting or shaking hands; a timeout is never one of them.
bool is_connect_error(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

class CurlBackend final : public Backend {
 public:
  Result<std::unique_ptr<Response>, Failure> send(const PreparedRequest& request,
                                                  const SendOptions& options) override {
    const std::string url_text = request.url.display();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Err(Failure{Failure::Kind::Builder, false, url_text});
    CURL* c = curl.get();

    curl_slist* raw = nullptr;
    for (const auto& [name, value] : request.headers) {
      raw = curl_slist_append(raw, (name + ": " + value).c_str());
    }
    // Switch off what curl would add on its own.
    raw = curl_slist_append(raw, "Expect:");
    bool has_accept = false;
    for (const auto& h : request.headers) has_accept = has_accept || h.first == "accept";
    if (!has_accept) raw = curl_slist_append(raw, "Accept:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

    Transfer t;
    t.curl = c;
    t.read_server_error_body = options.read_server_error_body;
    const std::string user_agent = options.user_agent;
    const std::string target = request.url.request_url();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curl_easy_perform(c);
    if (!t.head_done) {
      return Err(Failure{Failure::Kind::Send, is_connect_error(code), url_text});
    }
    if (code != CURLE_OK) {
      return std::unique_ptr<Response>(std::make_unique<BufferedResponse>(
          static_cast<int>(t.status), Err(Failure{Failure::Kind::Decode, false, ""})));
    }
    return std::unique_ptr<Response>(
        std::make_unique<BufferedResponse>(static_cast<int>(t.status), std::move(t.body)));
  }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend(std::string& error) {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) {
    error = curl_easy_strerror(init);
    return nullptr;
  }
  return std::make_unique<CurlBackend>();
}

}  // namespace orvik::http
