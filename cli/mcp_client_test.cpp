#include "cli/mcp_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/system/cleanup_guard.hpp"
#include "core/system/console.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/nested_json.hpp"

namespace orvik::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr size_t kMiB = size_t{1} << 20;

// Output written `times` times over, produced as it is read: a flood of any length costs the
// test no memory. Each read takes from one chunk only.
struct Chunk {
  std::string text;
  uint64_t times = 1;
  size_t at = 0;  // read so far of the current copy
};

// The server's side of the pipes, driven by the test.
struct FakePipes {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> chunks;
  bool closed = false;
  std::exception_ptr read_failure;  // thrown by the reads once the chunks are read
  std::string written;
  bool writes_fail = false;
  std::atomic<bool> killed = false;

  void emit(std::string text, uint64_t times = 1) {
    {
      std::lock_guard lock(mutex);
      chunks.push_back({std::move(text), times});
    }
    ready.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }
  void fail_reads(std::exception_ptr failure) {
    {
      std::lock_guard lock(mutex);
      read_failure = std::move(failure);
    }
    ready.notify_all();
  }
};

class FakeInput final : public process::ChildInput {
 public:
  explicit FakeInput(std::shared_ptr<FakePipes> p) : p_(std::move(p)) {}
  Result<void, std::string> write_all(std::string_view bytes) override {
    std::lock_guard lock(p_->mutex);
    if (p_->writes_fail) return Err(std::string("The pipe has been ended. (os error 109)"));
    p_->written += bytes;
    return {};
  }

 private:
  std::shared_ptr<FakePipes> p_;
};

class FakeOutput final : public process::ChildOutput {
 public:
  explicit FakeOutput(std::shared_ptr<FakePipes> p) : p_(std::move(p)) {}
  Result<size_t, std::string> read(char* buffer, size_t size) override {
    std::unique_lock lock(p_->mutex);
    p_->ready.wait(lock, [&] { return !p_->chunks.empty() || p_->closed || p_->read_failure; });
    if (p_->chunks.empty()) {
      if (p_->read_failure) std::rethrow_exception(p_->read_failure);
      return size_t{0};
    }
    Chunk& front = p_->chunks.front();
    size_t n = 0;
    while (n < size && front.times > 0) {
      const size_t part = front.text.copy(buffer + n, size - n, front.at);
      n += part;
      front.at += part;
      if (front.at == front.text.size()) {
        front.at = 0;
        --front.times;
      }
    }
    if (front.times == 0) p_->chunks.pop_front();
    return n;
  }

 private:
  std::shared_ptr<FakePipes> p_;
};

class FakeChild final : public process::Child {
 public:
  explicit FakeChild(std::shared_ptr<FakePipes> p) : p_(std::move(p)) {}
  ~FakeChild() override {
    p_->killed = true;
    p_->close();
  }

 private:
  std::shared_ptr<FakePipes> p_;
};

McpServer fake_server(const std::shared_ptr<FakePipes>& pipes) {
  return McpServer(process::PipedChild{std::make_unique<FakeChild>(pipes),
                                       std::make_unique<FakeInput>(pipes),
                                       std::make_unique<FakeOutput>(pipes)});
}

TEST(McpClient, RequestLinesAreCompactWithKeysAscendingAndIdsFromOne) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  EXPECT_EQ(*send_rpc(server, "initialize", json::object()), 1u);
  EXPECT_EQ(*send_rpc(server, "orvik_tab_type",
                      {{"text", "t0"}, {"browser", "v"}, {"selector", "#f"}, {"tab", "é"}}),
            2u);
  EXPECT_EQ(pipes->written,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"orvik_tab_type\",\"params\":{\"browser\":"
            "\"v\",\"selector\":\"#f\",\"tab\":\"\xc3\xa9\",\"text\":\"t0\"}}\n");

  // A second server counts from 1 again.
  auto other_pipes = std::make_shared<FakePipes>();
  McpServer other = fake_server(other_pipes);
  EXPECT_EQ(*send_rpc(other, "initialize", json::object()), 1u);
}

TEST(McpClient, AFailedWriteUsesUpItsId) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  pipes->writes_fail = true;
  const auto failed = send_rpc(server, "initialize", json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The pipe has been ended. (os error 109)");
  pipes->writes_fail = false;
  EXPECT_EQ(*send_rpc(server, "initialize", json::object()), 2u);
}

TEST(McpClient, RepliesOutOfOrderAreStashedAndFoundLater) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  (void)send_rpc(server, "b", json::object());
  // Noise, a notification, CRLF line ends, a reply split across reads.
  pipes->emit("starting up...\n\n{\"jsonrpc\":\"2.0\",\"method\":\"note\"}\r\n");
  pipes->emit("{\"id\":2,\"result\":{\"n\":2}}\r\n{\"id\":1,");
  pipes->emit("\"result\":{\"n\":1}}\n");
  const auto one = wait_rpc(server, 1, stash, 5);
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ((*one)["result"]["n"], 1);
  ASSERT_EQ(stash.size(), 1u);  // the reply to 2; the notification answers no request
  const auto two = wait_rpc(server, 2, stash, 0);  // from the stash, no time needed
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ((*two)["result"]["n"], 2);
  EXPECT_TRUE(stash.empty());
}

TEST(McpClient, IdsThatAreNotUnsignedIntegersNeverMatch) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  pipes->emit("{\"id\":1.0,\"result\":{}}\n{\"id\":\"1\",\"result\":{}}\n{\"result\":{}}\n[1]\n");
  const auto reply = wait_rpc_for(server, 1, stash, 200ms);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "timeout waiting for response id 1");
  EXPECT_TRUE(stash.empty());  // none of them answers a request
  EXPECT_FALSE(reply_has_id(json::parse("{\"id\":-1}"), 1));
  EXPECT_TRUE(reply_has_id(json::parse("{\"id\":18446744073709551615}"), UINT64_MAX));
}

TEST(McpClient, ADeadServerFailsWaitsAtOnce) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  (void)send_rpc(server, "b", json::object());
  pipes->emit("{\"id\":1,\"result\":{}}\n{\"id\":2,\"result\":{}}\n");
  pipes->close();
  // Values sent before the end are still received.
  EXPECT_TRUE(wait_rpc(server, 2, stash, 60).ok());
  const auto start = std::chrono::steady_clock::now();
  const auto reply = wait_rpc(server, 7, stash, 60);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "timeout waiting for response id 7");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(stash.size(), 1u);
}

TEST(McpClient, ALineThatIsNotUtf8EndsTheReading) {
  // A reply, and a line that could not be one: both are checked.
  for (const std::string bad : {"{\"id\":1,\"result\":\"\xff\"}", "1\xff"}) {
    SCOPED_TRACE(bad);
    auto pipes = std::make_shared<FakePipes>();
    McpServer server = fake_server(pipes);
    Stash stash;
    (void)send_rpc(server, "a", json::object());
    (void)send_rpc(server, "b", json::object());
    pipes->emit(bad + "\n{\"id\":2,\"result\":{}}\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_rpc(server, 2, stash, 60).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(McpClient, LinesNestedTooDeepAreSkipped) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  // Arrays in the result stand at level 2 and below, the reply itself being level 1.
  const auto reply_with_arrays = [](int levels, int n) {
    return "{\"id\":1,\"result\":" + test::nested(levels, "[", "]", std::to_string(n)) + "}\n";
  };
  (void)send_rpc(server, "a", json::object());
  pipes->emit("{\"id\":1,\"result\":" + std::string(8 * kMiB, '[') + "\n");
  pipes->emit(reply_with_arrays(127, 1));
  pipes->emit(reply_with_arrays(126, 2));
  const auto reply = wait_rpc(server, 1, stash, 30);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const json* value = &(*reply)["result"];
  size_t levels = 0;
  for (; value->is_array(); value = &(*value)[0]) ++levels;
  EXPECT_EQ(levels, 126u);
  EXPECT_EQ(*value, 2);
  EXPECT_TRUE(stash.empty());
}

// The one line logged is this warning of the client.
void expect_one_warning(test::LogCapture& logs, const std::string& event) {
  const std::vector<std::string> lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" WARN orvik_cli::mcp_client: " + event + "\n")) << lines[0];
}

// A reply too long to be kept is skipped, and said so in the log, like a line of noise.
TEST(McpClient, ALineOverTheLimitIsSkippedAndLogged) {
  test::LogCapture logs;
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  const std::string head = "{\"id\":1,\"result\":\"";
  pipes->emit(head);
  pipes->emit(std::string(kMiB, 'x'), 65);
  pipes->emit("\"}\r\n{\"id\":1,\"result\":\"short\"}\n");
  const auto reply = wait_rpc(server, 1, stash, 60);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"], "short");
  expect_one_warning(logs, "server output line over the length limit skipped bytes=" +
                               std::to_string(head.size() + 65 * kMiB + 3));
}

// What the server writes ahead of the client: tens of MiB of lines that cannot be replies,
// replies to ids never written, notifications, second replies. Of all that only the first
// reply to each request is kept, so nothing builds up however long the flood.
TEST(McpClient, AFloodKeepsOnlyTheFirstReplyToEachRequest) {
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  (void)send_rpc(server, "b", json::object());
  std::string ones;
  for (size_t i = 0; i < 4096; ++i) ones += "1\n";
  pipes->emit(ones, 4096);
  pipes->emit("{\"id\":9,\"result\":{}}\n{\"method\":\"note\"}\n{\"id\":\"2\"}\n", 10'000);
  pipes->emit("{\"id\":2,\"result\":\"first\"}\n");
  pipes->emit("{\"id\":2,\"result\":\"again\"}\n", 10'000);
  pipes->emit("{\"id\":1,\"result\":\"first\"}\n");
  pipes->emit("{\"id\":1,\"result\":\"again\"}\n", 10'000);
  pipes->close();

  const auto one = wait_rpc(server, 1, stash, 60);
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ((*one)["result"], "first");
  ASSERT_EQ(stash.size(), 1u);
  EXPECT_EQ(stash[0], json::parse("{\"id\":2,\"result\":\"first\"}"));
  EXPECT_EQ((*wait_rpc(server, 2, stash, 0))["result"], "first");
  // The output has ended and no second reply was kept.
  for (const uint64_t id : {1u, 2u, 9u}) {
    const auto again = wait_rpc(server, id, stash, 60);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "timeout waiting for response id " + std::to_string(id));
  }
  EXPECT_TRUE(stash.empty());
}

// A reader that fails ends the channel: what it read still counts, every other wait fails at
// once with the client's own error, and the failure is logged.
TEST(McpClient, AFailingReadEndsTheWaitsAtOnce) {
  test::LogCapture logs;
  auto pipes = std::make_shared<FakePipes>();
  McpServer server = fake_server(pipes);
  Stash stash;
  (void)send_rpc(server, "a", json::object());
  (void)send_rpc(server, "b", json::object());
  pipes->emit("{\"id\":1,\"result\":{}}\n");
  pipes->fail_reads(std::make_exception_ptr(std::runtime_error("pipe in pieces")));
  EXPECT_TRUE(wait_rpc(server, 1, stash, 60).ok());
  const auto start = std::chrono::steady_clock::now();
  for (const uint64_t id : {2u, 3u}) {
    const auto reply = wait_rpc(server, id, stash, 60);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "timeout waiting for response id " + std::to_string(id));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  expect_one_warning(logs, "reading the server's output failed error=\"pipe in pieces\"");
}

// A child whose kill group is ended by the fatal stop's clean-up, which says so.
class GuardedChild final : public process::Child {
 public:
  GuardedChild()
      : end_group_([] { (void)console::write_all(console::Stream::Err, "kill group ended\n"); }) {}

 private:
  CleanupGuard end_group_;
};

TEST(McpClientDeathTest, RunningOutOfMemoryReadingIsTheFatalStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto pipes = std::make_shared<FakePipes>();
        McpServer server(process::PipedChild{std::make_unique<GuardedChild>(),
                                             std::make_unique<FakeInput>(pipes),
                                             std::make_unique<FakeOutput>(pipes)});
        Stash stash;
        (void)send_rpc(server, "a", json::object());
        pipes->fail_reads(std::make_exception_ptr(std::bad_alloc()));
        (void)wait_rpc(server, 1, stash, 60);
      },
      testing::ExitedWithCode(101),
      "^orvik: fatal: out of memory reading the MCP server's output\nkill group ended\n$");
}

TEST(LineSplitter, CutsAtLineFeedsWhateverTheReads) {
  const std::string long_line = "long " + std::string(20'000, 'x');
  const std::string output = "a\r\nbc\n\n\r\r\n" + long_line + "\nrest\r";
  const std::vector<std::string> lines = {"a", "bc", "", "\r", long_line};
  for (const size_t read_size : {size_t{1}, size_t{2}, size_t{7}, size_t{8192}, output.size()}) {
    SCOPED_TRACE(read_size);
    LineSplitter splitter;
    std::vector<std::string> got;
    for (size_t at = 0; at < output.size(); at += read_size) {
      splitter.append(std::string_view(output).substr(at, read_size));
      while (auto line = splitter.next_line()) got.emplace_back(line->text);
    }
    EXPECT_EQ(got, lines);
    EXPECT_EQ(splitter.take_rest().text, "rest\r");  // a carriage return without a line feed stays
    EXPECT_EQ(splitter.take_rest().text, "");
  }
}

// A line is over the limit by the bytes before its line feed, carriage return included, and
// however it was read the splitter holds no more than the limit and one read.
TEST(LineSplitter, LinesOverTheLimitAreCountedNotKept) {
  constexpr size_t kLimit = 16;
  const std::string output = std::string(16, 'a') + "\n" + std::string(17, 'b') + "\n" +
                             std::string(15, 'c') + "\r\n" + std::string(16, 'd') + "\r\n" +
                             std::string(1000, 'e') + "\nok\n" + std::string(40, 'f');
  // Kept lines as text, skipped ones as their length.
  const std::vector<std::string> lines = {
      std::string(16, 'a'), "17", std::string(15, 'c'), "17", "1000", "ok", "40"};
  const auto show = [](const Line& line) {
    return line.skipped > 0 ? std::to_string(line.skipped) : std::string(line.text);
  };
  for (const size_t read_size : {size_t{1}, size_t{5}, size_t{16}, size_t{17}, size_t{64}}) {
    SCOPED_TRACE(read_size);
    LineSplitter splitter(kLimit, read_size);
    std::vector<std::string> got;
    for (size_t at = 0; at < output.size(); at += read_size) {
      splitter.append(std::string_view(output).substr(at, read_size));
      while (auto line = splitter.next_line()) got.push_back(show(*line));
      EXPECT_LE(splitter.held(), kLimit + read_size);
    }
    got.push_back(show(splitter.take_rest()));
    EXPECT_EQ(got, lines);
  }
  // What a line took is given back as soon as it is over the limit.
  LineSplitter splitter(kLimit);
  splitter.append(std::string(1000, 'x'));
  EXPECT_FALSE(splitter.next_line());
  EXPECT_EQ(splitter.held(), 0u);
}

// Each byte is searched once however many reads a line spans; searching again from the line's
// start would look at this line's first read 512 times.
TEST(LineSplitter, SearchesLookAtEachByteOnce) {
  LineSplitter splitter;
  const std::string read(8192, 'x');
  uint64_t fed = 0;
  for (int i = 0; i < 512; ++i) {
    splitter.append(read);
    fed += read.size();
    EXPECT_FALSE(splitter.next_line());
  }
  splitter.append("\n");
  fed += 1;
  const auto line = splitter.next_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text.size(), 4 * kMiB);
  EXPECT_LE(splitter.examined(), fed);
}

TEST(McpClient, ReleasingKillsTheChild) {
  auto pipes = std::make_shared<FakePipes>();
  { McpServer server = fake_server(pipes); }
  EXPECT_TRUE(pipes->killed);
}

// The real pipes, with our stand-in server: a dead server's waits fail at once even while a
// second server (which must not have inherited the first one's pipe ends) keeps running.
TEST(McpClient, RealServerThatExitsFailsWaitsAtOnceBesideALiveOne) {
  auto first = spawn_mcp_server(ORVIK_MCP_STANDIN);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = spawn_mcp_server(ORVIK_MCP_STANDIN);
  ASSERT_TRUE(second.ok()) << second.error();
  Stash stash1, stash2;
  const auto init = send_rpc(*first, "initialize", json::object());
  ASSERT_EQ(*init, 1u);
  ASSERT_TRUE(wait_rpc(*first, 1, stash1, 30).ok());
  EXPECT_EQ(*send_rpc(*second, "initialize", json::object()), 1u);
  ASSERT_TRUE(wait_rpc(*second, 1, stash2, 30).ok());
  EXPECT_TRUE(stash1.empty());  // the stand-in's banner line is JSON, but no reply
#ifndef _WIN32
  // The second server holds no more pipes than the first: none of the first one's ends.
  const auto pipes_of = [](McpServer& server, Stash& stash) {
    const auto reply =
        wait_rpc(server, *send_rpc(server, "standin_pipes", json::object()), stash, 30);
    return reply.ok() ? (*reply)["result"]["pipes"] : json();
  };
  EXPECT_EQ(pipes_of(*second, stash2), pipes_of(*first, stash1));
#endif

  const auto bye = send_rpc(*first, "standin_exit", json::object());
  ASSERT_TRUE(bye.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_rpc(*first, *bye, stash1, 30).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  const auto state = send_rpc(*second, "orvik_session_state", json::object());
  const auto reply = wait_rpc(*second, *state, stash2, 30);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"]["policy"], "background");
}

#ifndef _WIN32
// This process ignores SIGPIPE (so that a dead server fails a write); the server must not
// inherit that.
TEST(McpClient, TheServerStartsWithSigpipeAtItsDefaultAction) {
  auto server = spawn_mcp_server(ORVIK_MCP_STANDIN);
  ASSERT_TRUE(server.ok()) << server.error();
  Stash stash;
  const auto reply =
      wait_rpc(*server, *send_rpc(*server, "standin_sigpipe", json::object()), stash, 30);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"]["ignored"], false);
}
#endif

// Whatever the server started (a browser, say) ends with it, even while holding its output.
TEST(McpClient, ReleasingEndsWhatTheServerStarted) {
  long pid = 0;
  {
    auto server = spawn_mcp_server(ORVIK_MCP_STANDIN);
    ASSERT_TRUE(server.ok()) << server.error();
    Stash stash;
    const auto reply =
        wait_rpc(*server, *send_rpc(*server, "standin_spawn", json::object()), stash, 30);
    ASSERT_TRUE(reply.ok()) << reply.error();
    pid = (*reply)["result"]["pid"].get<long>();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::process_alive(pid));
  }
  EXPECT_TRUE(test::process_ends_within(pid, 10s));
}

TEST(McpClient, SpawnFailureNamesThePath) {
  const auto server = spawn_mcp_server("/nonexistent/orvik-mcp-missing.exe");
  ASSERT_FALSE(server.ok());
  EXPECT_TRUE(server.error().starts_with("spawn /nonexistent/orvik-mcp-missing.exe: "))
      << server.error();
  EXPECT_NE(server.error().find("(os error "), std::string::npos) << server.error();
}

}  // namespace
}  // namespace orvik::mcp
