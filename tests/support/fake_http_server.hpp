#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for client tests: one scripted action per accepted
// connection, every request recorded byte for byte. It stops by itself when the script is
// used up or its lifetime ends, so a test can never leave it running.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvik::test {

struct FakeAction {
  enum class Kind { Respond, CloseAfterRead, Hang };
  Kind kind = Kind::Respond;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
  std::chrono::milliseconds hang{0};

  static FakeAction respond(int status, std::string body,
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    return {Kind::Respond, status, std::move(body), std::move(headers), {}};
  }
  static FakeAction close_after_read() { return {Kind::CloseAfterRead, 0, {}, {}, {}}; }
  static FakeAction hang_for(std::chrono::milliseconds ms) { return {Kind::Hang, 0, {}, {}, ms}; }
};

struct RecordedRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;
};

class FakeHttpServer {
 public:
  explicit FakeHttpServer(std::vector<FakeAction> script,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(10));
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  // Waits for the serving thread to finish (script used up or lifetime over).
  std::vector<RecordedRequest> requests();

 private:
  void serve(std::vector<FakeAction> script, std::chrono::steady_clock::time_point deadline);

  uint64_t listener_ = 0;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A loopback port with nothing listening on it (connections are refused).
uint16_t unused_loopback_port();

}  // namespace orvik::test
