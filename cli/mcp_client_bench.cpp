// The MCP client's reader on a server's output held in memory: 64 MiB of noise before the
// reply, as one long line or as short lines. Both must cost about the same: the reading is
// linear in the output's length, however it is cut into lines.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>

#include "cli/mcp_client.hpp"

namespace {

using namespace orvik;

constexpr size_t kNoiseBytes = size_t{64} << 20;

// Hands out the text in reads of the size asked for, once the request is written, then the end
// of the stream.
class MemoryOutput final : public process::ChildOutput {
 public:
  MemoryOutput(std::shared_ptr<const std::string> text, std::shared_future<void> requested)
      : text_(std::move(text)), requested_(std::move(requested)) {}
  Result<size_t, std::string> read(char* buffer, size_t size) override {
    requested_.wait();
    const size_t n = text_->copy(buffer, size, at_);
    at_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> text_;  // the reader thread may outlive the benchmark
  std::shared_future<void> requested_;
  size_t at_ = 0;
};

class NullInput final : public process::ChildInput {
 public:
  Result<void, std::string> write_all(std::string_view) override { return {}; }
};

class IdleChild final : public process::Child {};

// Noise lines of `line_bytes` bytes (line feed included) filling kNoiseBytes, then the reply.
std::shared_ptr<const std::string> output_with_noise(size_t line_bytes) {
  auto text = std::make_shared<std::string>();
  text->reserve(kNoiseBytes + 64);
  while (text->size() < kNoiseBytes) {
    const size_t n = std::min(line_bytes, kNoiseBytes - text->size());
    text->append(n - 1, 'x');
    text->push_back('\n');
  }
  text->append("{\"id\":1,\"result\":{\"ok\":true}}\n");
  return text;
}

void BM_ReplyAfterNoise(benchmark::State& state) {
  const auto text = output_with_noise(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::promise<void> requested;
    mcp::McpServer server(
        process::PipedChild{std::make_unique<IdleChild>(), std::make_unique<NullInput>(),
                            std::make_unique<MemoryOutput>(text, requested.get_future().share())});
    mcp::Stash stash;
    const auto id = mcp::send_rpc(server, "initialize", nlohmann::json::object());
    requested.set_value();
    const auto reply = mcp::wait_rpc(server, *id, stash, 600);
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}
// One line of 64 MiB; lines of 80 bytes (diagnostics); lines of 8 KiB (the read size); lines
// of 2 bytes (a flood of one-character lines).
BENCHMARK(BM_ReplyAfterNoise)
    ->Arg(int64_t{64} << 20)
    ->Arg(80)
    ->Arg(8192)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
