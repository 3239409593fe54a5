/*
 * Drives an intent's steps one at a time through the OpRunner and checks the deadline before every
 * attempt. After a failure it evaluates abort_if before retry_if against a RunContext rebuilt as
 * JSON for each check. Each outcome lands in a RunResult, which to_pretty_json renders with its
 * members in a fixed order.
 */
#include "intent/executor.hpp"

namespace orvik {
namespace {

// Only the boolean true counts; a rule that cannot be evaluated counts as false.
bool holds(const std::optional<LogicRule>& rule, const RunContext& context) {
  if (!rule) return false;
  auto value = jsonlogic_eval(*rule, context.logic_data());
  // A result that is absent or not a boolean counts as false.
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

nlohmann::json RunContext::logic_data() const {
  nlohmann::json data = nlohmann::json::object();
  data["last_error"] = last_error ? nlohmann::json(*last_error) : nlohmann::json(nullptr);
  data["last_op_index"] = last_op_index;
  data["extra"] = extra;
  return data;
}

RunResult Executor::run(const Intent& intent) {
  const Clock::time_point start = clock_.now();
  // Saturates: a budget beyond the clock's range never runs out.
  const Clock::time_point deadline = deadline_after(start, intent.max_duration_ms);
  RunContext context;
  RunResult result;
  result.ops_results.reserve(intent.steps.size());

  // Fills the remaining fields and moves the result out. Each exit path calls it once and returns
  // at once.
  const auto finish = [&](RunStatus status, uint64_t executed) {
    result.status = std::move(status);
    result.executed = executed;
    result.duration_ms = elapsed_ms(start, clock_.now());
    return std::move(result);
  };

  for (uint64_t i = 0; i < intent.steps.size(); ++i) {
    context.last_op_index = i;
    for (int retries = 0;; ++retries) {
      // Checked before each attempt, retries included, so a sleep that overruns the budget still
      // ends the run. The timeout adds no entry for step i and reports i steps executed.
      if (clock_.now() > deadline) return finish({RunStatus::Timeout{}}, i);
      auto attempt = runner_.run_op(intent.steps[i]);
      if (attempt) {
        result.ops_results.push_back({i, true, std::nullopt});
        // Clearing the error keeps later conditions from seeing a failure that a retry overcame.
        // Only the successful attempt is recorded.
        context.last_error.reset();
        break;
      }
      const std::string message = attempt.error().message();
      context.last_error = message;
      // abort_if comes first, so when both conditions hold the run aborts without retrying.
      if (holds(intent.abort_if, context)) {
        result.ops_results.push_back({i, false, message});
        return finish({RunStatus::Aborted{message}}, i);
      }
      if (retries < kMaxRetries && holds(intent.retry_if, context)) {
        // 50 << retries gives 50, 100 and 200 ms for retries 0 to 2; the sleep is not shortened to
        // fit the deadline.
        clock_.sleep_for(std::chrono::milliseconds(50 << retries));
        continue;
      }
      result.ops_results.push_back({i, false, message});
      // executed is i because every earlier step succeeded.
      return finish({RunStatus::Failed{i, message}}, i);
    }
  }
  return finish({RunStatus::Success{}}, intent.steps.size());
}

std::string RunResult::to_pretty_json() const {
  using nlohmann::ordered_json;
  ordered_json status_json = ordered_json::object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RunStatus::Success>) {
          status_json["status"] = "success";
        } else if constexpr (std::is_same_v<S, RunStatus::Aborted>) {
          status_json["status"] = "aborted";
          status_json["reason"] = s.reason;
        } else if constexpr (std::is_same_v<S, RunStatus::Failed>) {
          status_json["status"] = "failed";
          status_json["at"] = s.at;
          status_json["reason"] = s.reason;
        } else {
          // The only remaining alternative is Timeout.
          status_json["status"] = "timeout";
        }
      },
      status.value);
  ordered_json ops = ordered_json::array();
  for (const OpResult& op : ops_results) {
    ordered_json entry = ordered_json::object();
    entry["index"] = op.index;
    entry["ok"] = op.ok;
    entry["error"] = op.error ? ordered_json(*op.error) : ordered_json(nullptr);
    ops.push_back(std::move(entry));
  }
  ordered_json out = ordered_json::object();
  out["status"] = std::move(status_json);
  out["executed"] = executed;
  out["ops_results"] = std::move(ops);
  out["duration_ms"] = duration_ms;
  // Error texts may quote outside text; invalid UTF-8 is replaced rather than thrown on.
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace orvik
