#pragma once
// Runs an intent's steps in order through an OpRunner, under the time budget and the abort and
// retry conditions, and reports a RunResult. Failed, aborted and timed-out runs are results,
// never errors.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "intent/intent.hpp"

namespace orvik {

// Performs one step on the desktop; the session implements it. Sets no time limit of its own
// beyond the step's timeouts.
class OpRunner {
 public:
  virtual ~OpRunner() = default;
  virtual IntentResult<void> run_op(const Op& op) = 0;
};

// What the conditions of one run can see.
struct RunContext {
  std::optional<std::string> last_error;  // message of the last failed attempt
  nlohmann::json extra;                   // always null
  uint64_t last_op_index = 0;             // the step being run

  // {"extra", "last_error" (text or null), "last_op_index"}, built for each evaluation.
  nlohmann::json logic_data() const;
};

struct OpResult {
  uint64_t index = 0;
  bool ok = false;
  std::optional<std::string> error;  // the failed attempt that ended the run

  bool operator==(const OpResult&) const = default;
};

struct RunStatus {
  struct Success {
    bool operator==(const Success&) const = default;
  };
  struct Aborted {
    std::string reason;
    bool operator==(const Aborted&) const = default;
  };
  struct Failed {
    uint64_t at = 0;
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };

  std::variant<Success, Aborted, Failed, Timeout> value;

  bool operator==(const RunStatus&) const = default;
};

struct RunResult {
  RunStatus status;
  uint64_t executed = 0;  // steps that succeeded
  std::vector<OpResult> ops_results;
  uint64_t duration_ms = 0;

  // Pretty JSON (two-space indent, no final newline) with the members in record order:
  // status {status, [reason | at, reason]}, executed, ops_results [{index, ok, error}],
  // duration_ms.
  std::string to_pretty_json() const;
};

class Executor {
 public:
  // Retries after a failed attempt, at most; waits 50, 100 and 200 ms before them.
  static constexpr int kMaxRetries = 3;

  Executor(OpRunner& runner, Clock& clock) : runner_(runner), clock_(clock) {}

  RunResult run(const Intent& intent);

 private:
  OpRunner& runner_;
  Clock& clock_;
};

}  // namespace orvik
