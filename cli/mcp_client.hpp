#pragma once
// A small JSON-RPC 2.0 client for the MCP server executable over its standard streams: one
// compact request per line in, one JSON value per line out. Tools are called as methods named
// after the tool; no handshake is sent beyond what the caller sends.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process/child.hpp"
#include "core/result.hpp"

namespace orvik::mcp {

class ReplyChannel;

// Replies to other requests read while waiting for one, in arrival order. One per server,
// owned by the caller and passed to every wait on that server. Only the first reply to each
// request written reaches it: what answers no request (notifications, replies to ids never
// sent, second replies) is dropped as it is read, so a server cannot fill it.
using Stash = std::vector<nlohmann::json>;

// The longest output line read, in bytes before its line feed: above the largest reply a
// server may rightly send (a screenshot of a large screen in Base64). A longer line is skipped
// without being kept.
inline constexpr size_t kMaxLineBytes = size_t{64} << 20;
// The reader's read size.
inline constexpr size_t kReadBytes = 8192;

// One running server. Used from one thread; a reader thread of its own parses the server's
// output. Releasing it kills the server (and what it started) and waits for it.
class McpServer {
 public:
  // Takes over a started child and starts its reader thread.
  explicit McpServer(process::PipedChild child);
  ~McpServer();
  McpServer(McpServer&&) noexcept;
  McpServer& operator=(McpServer&&) = delete;
  McpServer(const McpServer&) = delete;

 private:
  friend Result<uint64_t, std::string> send_rpc(McpServer&, std::string_view, nlohmann::json);
  friend Result<nlohmann::json, std::string> wait_rpc_for(McpServer&, uint64_t, Stash&,
                                                          std::chrono::milliseconds);
  std::unique_ptr<process::Child> child_;
  std::unique_ptr<process::ChildInput> stdin_;
  std::shared_ptr<ReplyChannel> replies_;
  uint64_t next_id_ = 0;  // the id of the last request written
};

[[nodiscard]] Result<McpServer, std::string> spawn_mcp_server(std::string_view path);

// The request line, keys ascending, compact, with its line feed.
std::string rpc_request_line(uint64_t id, std::string_view method, const nlohmann::json& params);

// Writes one request with the next id (used up even when the write fails).
[[nodiscard]] Result<uint64_t, std::string> send_rpc(McpServer& server, std::string_view method,
                                                     nlohmann::json params);
// The whole reply whose "id" is `id` as an unsigned integer, from the stash first. Fails with
// "timeout waiting for response id {id}" when the time runs out or the server's output ended.
[[nodiscard]] Result<nlohmann::json, std::string> wait_rpc(McpServer& server, uint64_t id,
                                                           Stash& stash, uint64_t timeout_s);
[[nodiscard]] Result<nlohmann::json, std::string> wait_rpc_for(McpServer& server, uint64_t id,
                                                               Stash& stash,
                                                               std::chrono::milliseconds timeout);

// Whether a reply carries `id` as an unsigned integer (1.0 and "1" are not 1).
bool reply_has_id(const nlohmann::json& reply, uint64_t id);

// One line of a server's output, valid until the splitter is next used.
struct Line {
  std::string_view text;  // without its line feed and one carriage return before it
  uint64_t skipped = 0;   // a line over the length limit: its length, and no text
};

// Cuts a server's output into lines at line feeds as it is read. Every byte is searched once,
// so a line costs time in proportion to its length, however many reads it spans. A line over
// the limit is counted, not kept: the splitter holds at most the limit and one read.
class LineSplitter {
 public:
  explicit LineSplitter(size_t max_line = kMaxLineBytes, size_t read_size = kReadBytes)
      : max_line_(max_line), read_size_(read_size) {}
  // Bytes just read.
  void append(std::string_view bytes);
  // The next whole line; nothing until another line feed has been read.
  std::optional<Line> next_line();
  // What follows the last line feed (for the end of the stream), leaving nothing behind.
  Line take_rest();

  // Bytes the line feed searches have looked at.
  uint64_t examined() const { return examined_; }
  // Bytes of memory held.
  size_t held() const { return pending_.capacity(); }

 private:
  // Whether a line of `length` bytes so far is over the limit, or continues one that was.
  bool over_limit(size_t length) const { return skipping_ > 0 || length > max_line_; }
  // The line over the limit that ends after `length` more bytes.
  Line skipped_line(size_t length) { return Line{{}, std::exchange(skipping_, 0) + length}; }
  void release();

  size_t max_line_;
  size_t read_size_;
  std::vector<char> pending_;
  size_t start_ = 0;       // where the next line begins
  size_t scanned_ = 0;     // no line feed from start_ up to here
  uint64_t skipping_ = 0;  // bytes so far of a line over the limit, dropped as they come
  uint64_t examined_ = 0;
};

}  // namespace orvik::mcp
