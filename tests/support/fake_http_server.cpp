#include "tests/support/fake_http_server.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
constexpr socket_t kBadSocket = INVALID_SOCKET;
void close_socket(socket_t s) {
  closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
constexpr socket_t kBadSocket = -1;
void close_socket(socket_t s) {
  close(s);
}
#endif

namespace orvik::test {
namespace {

// On Windows, Winsock starts once per process through the static initializer; every later call
// only rethrows if that first start failed.
void init_sockets() {
#ifdef _WIN32
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!ok) throw std::runtime_error("WSAStartup failed");
#endif
}

// Waits up to `ms` for the socket to become readable.
bool readable(socket_t s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Splits milliseconds into seconds and microseconds: 50 gives {0, 50000}, 1500 gives {1,
  // 500000}.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // A timeout and an error both give false.
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

socket_t bound_loopback_socket(uint16_t& port) {
  init_sockets();
  const socket_t s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kBadSocket) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back which one it chose.
  addr.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(s);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return s;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return s;
}

// Reads one request (head and Content-Length body); false when the peer gave up first.
bool read_request(socket_t s, RecordedRequest& out,
                  std::chrono::steady_clock::time_point deadline) {
  std::string data;
  size_t head_end = std::string::npos;
  size_t body_len = 0;
  char buf[65536];
  for (;;) {
    // The request is complete once the head and Content-Length body bytes after "\r\n\r\n" have
    // arrived: with head_end 40 and length 5, 49 bytes are needed.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_len) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Polls in 50 ms steps so the deadline is checked even while the peer is silent.
    if (!readable(s, 50)) continue;
    const auto n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    // Headers are parsed once, when the blank line first appears; pos always sits on the CRLF
    // before the next header line, and body_len stays 0 without Content-Length.
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      size_t pos = data.find("\r\n");
      out.request_line = data.substr(0, pos);
      while (pos < head_end) {
        const size_t next = data.find("\r\n", pos + 2);
        const std::string line = data.substr(pos + 2, next - pos - 2);
        const size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        // Only leading spaces are removed; trailing ones stay in the value.
        value.erase(0, value.find_first_not_of(' '));
        out.headers.emplace_back(lower(line.substr(0, colon)), value);
        if (lower(line.substr(0, colon)) == "content-length") body_len = std::stoul(value);
        pos = next;
      }
    }
  }
  // Any bytes received beyond the body are dropped.
  out.body = data.substr(head_end + 4, body_len);
  return true;
}

void send_all(socket_t s, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const auto n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

// The port was free a moment ago and nothing listens on it after the close.
uint16_t unused_loopback_port() {
  uint16_t port = 0;
  close_socket(bound_loopback_socket(port));
  return port;
}

FakeHttpServer::FakeHttpServer(std::vector<FakeAction> script, std::chrono::milliseconds lifetime) {
  const socket_t s = bound_loopback_socket(port_);
  listen(s, 8);
  listener_ = static_cast<uint64_t>(s);
  thread_ = std::thread(&FakeHttpServer::serve, this, std::move(script),
                        std::chrono::steady_clock::now() + lifetime);
}

FakeHttpServer::~FakeHttpServer() {
  // Makes serve leave its accept wait or a Hang early; read_request is bounded only by the
  // deadline.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> FakeHttpServer::requests() {
  // Joining first makes the copy complete; later calls return the same list.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::serve(std::vector<FakeAction> script,
                           std::chrono::steady_clock::time_point deadline) {
  const auto listener = static_cast<socket_t>(listener_);
  for (const FakeAction& action : script) {
    socket_t client = kBadSocket;
    // Each action takes one connection, even when its request never arrives in full.
    while (client == kBadSocket && !stop_ && std::chrono::steady_clock::now() < deadline) {
      if (readable(listener, 50)) client = accept(listener, nullptr, nullptr);
    }
    // No connection before stop or the deadline: the remaining actions are skipped.
    if (client == kBadSocket) break;
    RecordedRequest request;
    const bool got = read_request(client, request, deadline);
    if (got) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // A reply for status 404 with body "x" begins "HTTP/1.1 404 Reason\r\nContent-Length:
    // 1\r\nConnection: close\r\n". Extra headers follow the fixed ones, then a blank line and the
    // body. CloseAfterRead sends nothing.
    if (got && action.kind == FakeAction::Kind::Respond) {
      std::string reason = std::to_string(action.status) + " Reason";
      std::string reply = "HTTP/1.1 " + reason +
                          "\r\nContent-Length: " + std::to_string(action.body.size()) +
                          "\r\nConnection: close\r\n";
      for (const auto& [name, value] : action.headers) reply += name + ": " + value + "\r\n";
      send_all(client, reply + "\r\n" + action.body);
    } else if (got && action.kind == FakeAction::Kind::Hang) {
      // A hang never outlasts the server's lifetime.
      const auto until = std::min(deadline, std::chrono::steady_clock::now() + action.hang);
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
#ifdef _WIN32
    // Half-closing sends end-of-stream, so the client sees the reply end while the socket can
    // still read.
    shutdown(client, SD_SEND);
#else
    shutdown(client, SHUT_WR);
#endif
    // Let the client read what was sent before the socket goes away.
    char drain[256];
    // Stops when the client closes or stays quiet for 100 ms.
    while (readable(client, 100) && recv(client, drain, sizeof drain, 0) > 0) {
    }
    close_socket(client);
  }
  close_socket(listener);
}

}  // namespace orvik::test
