#include "cli/mcp_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "core/log.hpp"
#include "core/system/console.hpp"
#include "core/text/unicode.hpp"
#include "core/text/untrusted_json.hpp"

namespace orvik::mcp {
namespace {

constexpr char kLogTarget[] = "orvik_cli::mcp_client";

std::optional<uint64_t> reply_id(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("id");
  if (it == reply.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

}  // namespace

// A queue from the reader thread to the caller that keeps only the first reply to each request
// written: what the server writes ahead of the caller takes no more memory than the requests
// in flight, and the reader never waits for the caller (who may be blocked writing to the
// server). Disconnected once the sender has gone and every value kept has been received.
class ReplyChannel {
 public:
  // A reply to `id` may come from now on.
  void expect(uint64_t id) {
    std::lock_guard lock(mutex_);
    expected_.insert(id);
  }
  // Keeps the first reply to an expected id and drops every other value. False when the
  // receiver has gone.
  bool offer(nlohmann::json value) {
    const std::optional<uint64_t> id = reply_id(value);
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_) return false;
      if (!id || expected_.erase(*id) == 0) return true;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }
  void close_sender() {
    {
      std::lock_guard lock(mutex_);
      sender_gone_ = true;
    }
    ready_.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    expected_.clear();
  }
  // Nothing when the deadline passes first or the channel is disconnected.
  std::optional<nlohmann::json> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return !queue_.empty() || sender_gone_; });
    if (queue_.empty()) return std::nullopt;
    nlohmann::json value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<nlohmann::json> queue_;
  std::set<uint64_t> expected_;  // written, and no reply read yet
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

namespace {

// A reply is a JSON object: any other line is dropped unparsed, so a flood of them costs
// little.
bool may_be_reply(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && line[first] == '{';
}

// Reads lines until the end of the stream, a read error or a line that is not UTF-8; every
// line that parses as one JSON value within the nesting limit is offered to the channel.
void read_replies(process::ChildOutput& output, ReplyChannel& channel) {
  LineSplitter lines;
  std::vector<char> buffer(kReadBytes);
  for (bool at_end = false; !at_end;) {
    std::optional<Line> line = lines.next_line();
    if (!line) {
      auto n = output.read(buffer.data(), buffer.size());
      if (!n) return;  // a failed read ends the reading, partial line included
      if (*n > 0) {
        lines.append(std::string_view(buffer.data(), *n));
        continue;
      }
      at_end = true;
      line = lines.take_rest();
    }
    if (line->skipped > 0) {
      ORVIK_WARN(kLogTarget, "server output line over the length limit skipped",
                 {"bytes", std::to_string(line->skipped)});
      continue;
    }
    if (!text::is_valid_utf8(line->text)) return;
    if (!may_be_reply(line->text)) continue;
    nlohmann::json value = text::parse_untrusted_json(line->text);
    if (value.is_discarded()) continue;
    if (!channel.offer(std::move(value))) return;
  }
}

// However the reading ends, the channel ends with it, so that waits fail at once. Running out
// of memory is the fatal stop, which also ends the server's kill group.
void reader_thread(std::unique_ptr<process::ChildOutput> output,
                   std::shared_ptr<ReplyChannel> channel) {
  try {
    read_replies(*output, *channel);
  } catch (const std::bad_alloc&) {
    console::fatal("out of memory reading the MCP server's output");
  } catch (const std::exception& e) {
    ORVIK_WARN(kLogTarget, "reading the server's output failed", {"error", log::dbg(e.what())});
  } catch (...) {
    ORVIK_WARN(kLogTarget, "reading the server's output failed", {"error", "unknown exception"});
  }
  output.reset();
  channel->close_sender();
}

Result<nlohmann::json, std::string> timeout_error(uint64_t id) {
  return Err("timeout waiting for response id " + std::to_string(id));
}

}  // namespace

void LineSplitter::append(std::string_view bytes) {
  // What is dropped here are whole lines already handed out, so only the part of the last
  // read after its last line feed moves.
  if (start_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(start_));
    scanned_ -= start_;
    start_ = 0;
  }
  const size_t needed = pending_.size() + bytes.size();
  if (needed > pending_.capacity()) {
    // Doubling up to the longest line kept and one read, in one step from the last doubling
    // below it: a step of one more read would copy the whole buffer.
    const size_t doubled = 2 * pending_.capacity();
    pending_.reserve(std::max(needed, doubled < max_line_ ? doubled : max_line_ + read_size_));
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<Line> LineSplitter::next_line() {
  const std::string_view held(pending_.data(), pending_.size());
  const size_t from = scanned_;
  const size_t feed = held.find('\n', from);
  const size_t end = feed == std::string_view::npos ? held.size() : feed;
  examined_ += std::min(end + 1, held.size()) - from;
  const size_t length = end - start_;
  if (feed == std::string_view::npos) {
    if (over_limit(length)) {
      skipping_ += length;
      release();
    } else {
      scanned_ = held.size();
    }
    return std::nullopt;
  }
  const size_t begin = start_;
  start_ = scanned_ = feed + 1;
  if (over_limit(length)) return skipped_line(length);
  const size_t text_end = end > begin && held[end - 1] == '\r' ? end - 1 : end;
  return Line{held.substr(begin, text_end - begin)};
}

Line LineSplitter::take_rest() {
  const std::string_view rest(pending_.data() + start_, pending_.size() - start_);
  start_ = scanned_ = pending_.size();
  if (over_limit(rest.size())) return skipped_line(rest.size());
  return Line{rest};
}

void LineSplitter::release() {
  pending_ = std::vector<char>();
  start_ = scanned_ = 0;
}

McpServer::McpServer(process::PipedChild child)
    : child_(std::move(child.process)),
      stdin_(std::move(child.input)),
      replies_(std::make_shared<ReplyChannel>()) {
  std::thread(reader_thread, std::move(child.output), replies_).detach();
}

McpServer::McpServer(McpServer&&) noexcept = default;

McpServer::~McpServer() {
  child_.reset();  // kills and waits
  stdin_.reset();
  if (replies_) replies_->close_receiver();
}

Result<McpServer, std::string> spawn_mcp_server(std::string_view path) {
  auto child = process::spawn_piped(path);
  if (!child) return Err("spawn " + std::string(path) + ": " + child.error());
  if (!child->input) return Err(std::string("no stdin"));
  if (!child->output) return Err(std::string("no stdout"));
  return McpServer(std::move(*child));
}

std::string rpc_request_line(uint64_t id, std::string_view method, const nlohmann::json& params) {
  const nlohmann::json request = {
      {"id", id}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}};
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<uint64_t, std::string> send_rpc(McpServer& server, std::string_view method,
                                       nlohmann::json params) {
  const uint64_t id = ++server.next_id_;
  if (!server.stdin_) return Err(std::string("no stdin"));
  server.replies_->expect(id);
  auto written = server.stdin_->write_all(rpc_request_line(id, method, params));
  if (!written) return Err(std::move(written.error()));
  return id;
}

bool reply_has_id(const nlohmann::json& reply, uint64_t id) {
  return reply_id(reply) == id;
}

Result<nlohmann::json, std::string> wait_rpc_for(McpServer& server, uint64_t id, Stash& stash,
                                                 std::chrono::milliseconds timeout) {
  for (auto it = stash.begin(); it != stash.end(); ++it) {
    if (reply_has_id(*it, id)) {
      nlohmann::json reply = std::move(*it);
      stash.erase(it);
      return reply;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<nlohmann::json> value = server.replies_->receive_until(deadline);
    if (!value) break;
    if (reply_has_id(*value, id)) return std::move(*value);
    stash.push_back(std::move(*value));
  }
  return timeout_error(id);
}

Result<nlohmann::json, std::string> wait_rpc(McpServer& server, uint64_t id, Stash& stash,
                                             uint64_t timeout_s) {
  const uint64_t capped = std::min<uint64_t>(timeout_s, 365ull * 24 * 3600);
  return wait_rpc_for(server, id, stash, std::chrono::seconds(capped));
}

}  // namespace orvik::mcp
