// Intent::parse on arbitrary bytes, then a run of whatever parses through a runner that fails
// every attempt, so the conditions and the result writer see hostile rules too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intent/executor.hpp"

namespace {

class FailingRunner final : public orvik::OpRunner {
 public:
  orvik::IntentResult<void> run_op(const orvik::Op& op) override {
    if (std::holds_alternative<orvik::Op::Screenshot>(op.value)) return {};
    return orvik::Err(orvik::IntentError::op_failed(std::string(op.name())));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto intent = orvik::Intent::parse(text);
  if (!intent) {
    if (intent.error().kind() != orvik::IntentError::Kind::Invalid) __builtin_trap();
    return 0;
  }
  orvik::ManualClock clock;
  FailingRunner runner;
  const orvik::RunResult result = orvik::Executor(runner, clock).run(*intent);
  uint64_t succeeded = 0;
  for (const orvik::OpResult& op : result.ops_results) succeeded += op.ok ? 1 : 0;
  if (succeeded != result.executed) __builtin_trap();
  if (result.to_pretty_json().empty()) __builtin_trap();
  return 0;
}
