/*
 * Checks Executor against a ScriptedRunner and a ManualClock, so each attempt's outcome and timing
 * is fixed in advance and no real time passes. Each test builds an Intent of Press steps with
 * intent_of, runs it, and compares the RunResult's status, executed count, per-step results,
 * duration and pretty JSON. The runner's attempt log, turned into gaps, shows several things: the
 * retry waits of 50, 100 and 200 ms, that each step gets its own retries, how abort_if and
 * retry_if are read, and when the time budget is checked.
 */
#include "intent/executor.hpp"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Answers each attempt from a script (an empty optional is success; the last entry repeats)
// and lets each attempt take `step_time` on the manual clock.
class ScriptedRunner final : public OpRunner {
 public:
  // The script must not be empty, because run_op indexes it with a size minus one.
  ScriptedRunner(ManualClock& clock, std::vector<std::optional<std::string>> script,
                 Clock::duration step_time = 0ms)
      : clock_(clock), script_(std::move(script)), step_time_(step_time) {}

  // Logs the attempt with the clock time taken before advancing, then answers from script entry
  // min(attempts, script size) - 1. With a two-entry script the third attempt uses min(3, 2) - 1 =
  // 1, so the last entry keeps repeating.
  IntentResult<void> run_op(const Op& op) override {
    // The time is taken before advancing, so a gap between attempts equals step_time plus whatever
    // wait the executor put in between.
    attempts.push_back({op, clock_.now()});
    const size_t n = std::min(attempts.size(), script_.size()) - 1;
    clock_.advance(step_time_);
    if (!script_[n]) return {};
    // The text is wrapped by IntentError::op_failed, whose message() adds the "op failed: " prefix
    // seen in the results.
    return Err(IntentError::op_failed(*script_[n]));
  }

  struct Attempt {
    Op op;
    Clock::time_point at;
  };
  // Every call to run_op, in order; public so the tests can read it.
  std::vector<Attempt> attempts;

 private:
  ManualClock& clock_;
  std::vector<std::optional<std::string>> script_;
  Clock::duration step_time_;
};

// An empty optional: the script entry that means success.
constexpr std::optional<std::string> kOk;

// Builds `steps` Press ops named k0, k1, and so on. The condition texts are parsed as JSON, so
// they must be valid JSON. The default budget equals Intent's default of 30000 ms.
Intent intent_of(size_t steps, std::optional<std::string_view> abort_if = {},
                 std::optional<std::string_view> retry_if = {}, uint64_t budget = 30000) {
  Intent intent;
  for (size_t i = 0; i < steps; ++i) intent.steps.push_back({Op::Press{"k" + std::to_string(i)}});
  if (abort_if) intent.abort_if = json::parse(*abort_if);
  if (retry_if) intent.retry_if = json::parse(*retry_if);
  intent.max_duration_ms = budget;
  return intent;
}

// Milliseconds between consecutive attempts.
std::vector<int64_t> gaps(const ScriptedRunner& runner) {
  std::vector<int64_t> out;
  // Starts at 1, so fewer than two attempts give an empty list.
  for (size_t i = 1; i < runner.attempts.size(); ++i) {
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(runner.attempts[i].at -
                                                                        runner.attempts[i - 1].at)
                      .count());
  }
  return out;
}

TEST(Executor, NoStepsSucceedsAtOnce) {
  ManualClock clock;
  ScriptedRunner runner(clock, {kOk});
  const RunResult r = Executor(runner, clock).run(intent_of(0));
  EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
  EXPECT_EQ(r.executed, 0u);
  EXPECT_TRUE(r.ops_results.empty());
  EXPECT_TRUE(runner.attempts.empty());
  EXPECT_EQ(r.to_pretty_json(),
            "{\n  \"status\": {\n    \"status\": \"success\"\n  },\n  \"executed\": 0,\n"
            "  \"ops_results\": [],\n  \"duration_ms\": 0\n}");
}

TEST(Executor, RunsEveryStepInOrder) {
  ManualClock clock;
  ScriptedRunner runner(clock, {kOk}, 10ms + 900us);
  const RunResult r = Executor(runner, clock).run(intent_of(3));
  EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
  EXPECT_EQ(r.executed, 3u);
  EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}, {1, true, {}}, {2, true, {}}}));
  EXPECT_EQ(r.duration_ms, 32u);  // 32.7 ms, truncated
  ASSERT_EQ(runner.attempts.size(), 3u);
  EXPECT_EQ(runner.attempts[2].op, Op{Op::Press{"k2"}});
}

TEST(Executor, FailureEndsTheRunAtThatStep) {
  ManualClock clock;
  // Step 0 succeeds and step 1 fails. With no retry_if the failure is final after one attempt, so
  // executed counts only step 0 and duration_ms is 2 attempts × 5 ms = 10.
  ScriptedRunner runner(clock, {kOk, "boom"}, 5ms);
  const RunResult r = Executor(runner, clock).run(intent_of(3));
  EXPECT_EQ(r.status, (RunStatus{RunStatus::Failed{1, "op failed: boom"}}));
  EXPECT_EQ(r.executed, 1u);
  EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}, {1, false, "op failed: boom"}}));
  EXPECT_EQ(runner.attempts.size(), 2u);
  EXPECT_EQ(r.to_pretty_json(),
            "{\n  \"status\": {\n    \"status\": \"failed\",\n    \"at\": 1,\n"
            "    \"reason\": \"op failed: boom\"\n  },\n  \"executed\": 1,\n"
            "  \"ops_results\": [\n    {\n      \"index\": 0,\n      \"ok\": true,\n"
            "      \"error\": null\n    },\n    {\n      \"index\": 1,\n      \"ok\": false,\n"
            "      \"error\": \"op failed: boom\"\n    }\n  ],\n  \"duration_ms\": 10\n}");
}

TEST(Executor, RetriesWaitFiftyHundredTwoHundred) {
  {
    ManualClock clock;
    // Attempts come at 0, 50 and 150 ms. step_time is 0, so each gap is just the wait, and the
    // third answer succeeds.
    ScriptedRunner runner(clock, {"a", "b", kOk});
    const RunResult r = Executor(runner, clock).run(intent_of(1, {}, "true"));
    EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
    EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}}));
    EXPECT_EQ(gaps(runner), (std::vector<int64_t>{50, 100}));
    EXPECT_EQ(r.duration_ms, 150u);
  }
  {
    ManualClock clock;
    // Four failures on one step use up the three retries. Step 1 never runs, and the reason
    // reported is the last attempt's text.
    ScriptedRunner runner(clock, {"a", "b", "c", "no browser window"});
    const RunResult r = Executor(runner, clock).run(intent_of(2, {}, "true"));
    EXPECT_EQ(r.status, (RunStatus{RunStatus::Failed{0, "op failed: no browser window"}}));
    EXPECT_EQ(r.executed, 0u);
    EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, false, "op failed: no browser window"}}));
    EXPECT_EQ(gaps(runner), (std::vector<int64_t>{50, 100, 200}));
  }
}

TEST(Executor, EveryStepHasItsOwnThreeRetries) {
  ManualClock clock;
  // Step 0 succeeds on attempt 4 and step 1 on attempt 8. The 0 gap between attempts 4 and 5 shows
  // there is no wait between steps, and step 1's waits start again at 50.
  ScriptedRunner runner(clock, {"a", "b", "c", kOk, "d", "e", "f", kOk});
  const RunResult r = Executor(runner, clock).run(intent_of(2, {}, "true"));
  EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
  EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}, {1, true, {}}}));
  EXPECT_EQ(gaps(runner), (std::vector<int64_t>{50, 100, 200, 0, 50, 100, 200}));
}

TEST(Executor, ConditionsSeeTheRunContext) {
  // Only step 1 is retried, and only while its error says so.
  ManualClock clock;
  // Attempt 1 is step 0. Attempts 2 and 3 fail at index 1 with text containing "again", so they
  // are retried. Attempt 4's "final" does not match, so step 1 fails there.
  ScriptedRunner runner(clock, {kOk, "again", "again", "final"});
  const RunResult r =
      Executor(runner, clock)
          .run(intent_of(
              2, {},
              R"({"&&": [{"==": [{"var": "last_op_index"}, 1]}, {"in": ["again", {"var": "last_error"}]}]})"));
  EXPECT_EQ(runner.attempts.size(), 4u);
  EXPECT_EQ(r.status, (RunStatus{RunStatus::Failed{1, "op failed: final"}}));

  // A fresh RunContext shows the names and defaults a rule can read; last_op_index stays an
  // unsigned number in that data.
  RunContext context;
  EXPECT_EQ(context.logic_data().dump(), R"({"extra":null,"last_error":null,"last_op_index":0})");
  context.last_error = "x";
  context.last_op_index = 7;
  EXPECT_EQ(context.logic_data().dump(), R"({"extra":null,"last_error":"x","last_op_index":7})");
  EXPECT_TRUE(context.logic_data()["last_op_index"].is_number_unsigned());
}

TEST(Executor, OnlyTheBooleanTrueCounts) {
  struct Case {
    std::optional<std::string_view> abort_if, retry_if;
    size_t attempts;
    std::string_view status;
  };
  // The runner fails every attempt. So attempts is 1 when no retry happened, and 4 when retry_if
  // held for all three retries.
  const Case cases[] = {
      {{}, R"({"var": "last_error"})", 1, "failed"},  // a text is not true
      {R"({"var": "last_op_index"})", {}, 1, "failed"},
      {"1", "\"true\"", 1, "failed"},
      {"true", "true", 1, "aborted"},          // abort is asked first, and wins
      {R"({"var": 1})", "true", 4, "failed"},  // an abort_if that fails to evaluate is false
      {"false", R"({"!": [{"var": []}]})", 1, "failed"},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    ScriptedRunner runner(clock, {"x"});
    const RunResult r = Executor(runner, clock).run(intent_of(1, c.abort_if, c.retry_if));
    EXPECT_EQ(runner.attempts.size(), c.attempts)
        << c.abort_if.value_or("-") << c.retry_if.value_or("-");
    // Reads only the status name back from the JSON output, so each case needs just its expected
    // name.
    EXPECT_EQ(json::parse(r.to_pretty_json())["status"]["status"], c.status);
  }
}

TEST(Executor, AbortCarriesTheStepMessage) {
  // Even the empty text gives the reason "op failed: ". abort_if wins over retry_if, so step 1
  // gets one attempt and step 2 is never tried.
  for (const std::string text : {"Element not found: OK", ""}) {
    ManualClock clock;
    ScriptedRunner runner(clock, {kOk, text});
    const RunResult r = Executor(runner, clock).run(intent_of(3, "true", "true"));
    const std::string reason = "op failed: " + text;
    EXPECT_EQ(r.status, (RunStatus{RunStatus::Aborted{reason}}));
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}, {1, false, reason}}));
    EXPECT_EQ(runner.attempts.size(), 2u);
  }
  ManualClock clock;
  // A quote, a newline and byte 0x01 in the step's message must come out escaped, both in the
  // reason and in the step's error.
  ScriptedRunner runner(clock, {"x\"\n\x01"});
  EXPECT_EQ(
      Executor(runner, clock).run(intent_of(1, "true")).to_pretty_json(),
      "{\n  \"status\": {\n    \"status\": \"aborted\",\n"
      "    \"reason\": \"op failed: x\\\"\\n\\u0001\"\n  },\n  \"executed\": 0,\n"
      "  \"ops_results\": [\n    {\n      \"index\": 0,\n      \"ok\": false,\n"
      "      \"error\": \"op failed: x\\\"\\n\\u0001\"\n    }\n  ],\n  \"duration_ms\": 0\n}");
}

TEST(Executor, BudgetIsCheckedBeforeEachAttempt) {
  {  // Strictly greater: a step ending exactly at the budget lets the next one start.
    ManualClock clock;
    // The budget checks see 0, 100 and 200 ms. 200 is not greater than 200, so the third step
    // starts and the run ends at 300.
    ScriptedRunner runner(clock, {kOk}, 100ms);
    const RunResult r = Executor(runner, clock).run(intent_of(3, {}, {}, 200));
    EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
    EXPECT_EQ(r.duration_ms, 300u);  // the last step may outlast the budget
  }
  {
    ManualClock clock;
    // One extra nanosecond puts the elapsed time past 100 ms before step 1, giving Timeout with
    // only step 0 recorded. The reported duration is truncated to 100.
    ScriptedRunner runner(clock, {kOk}, 100ms + 1ns);
    const RunResult r = Executor(runner, clock).run(intent_of(3, {}, {}, 100));
    EXPECT_EQ(r.status, RunStatus{RunStatus::Timeout{}});
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}}));
    EXPECT_EQ(runner.attempts.size(), 1u);
    EXPECT_EQ(r.to_pretty_json(),
              "{\n  \"status\": {\n    \"status\": \"timeout\"\n  },\n  \"executed\": 1,\n"
              "  \"ops_results\": [\n    {\n      \"index\": 0,\n      \"ok\": true,\n"
              "      \"error\": null\n    }\n  ],\n  \"duration_ms\": 100\n}");
  }
  {  // Running out during a retry wait: no entry for the interrupted step.
    ManualClock clock;
    // Step 0 runs from 0 to 10. Step 1 starts at 10, fails, waits 50 and retries at 70 (a gap of
    // 60), then fails again at 80. The next 100 ms wait ends at 180, past the 150 budget.
    ScriptedRunner runner(clock, {kOk, "slow"}, 10ms);
    const RunResult r = Executor(runner, clock).run(intent_of(2, {}, "true", 150));
    EXPECT_EQ(r.status, RunStatus{RunStatus::Timeout{}});
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(r.ops_results, (std::vector<OpResult>{{0, true, {}}}));
    EXPECT_EQ(gaps(runner), (std::vector<int64_t>{10, 60}));  // the 100 ms wait ends at 180
    EXPECT_EQ(r.duration_ms, 180u);
  }
  {  // A zero budget still runs the first step.
    ManualClock clock;
    // The steps take no time, so the elapsed time stays 0, which is not greater than a budget of
    // 0, and both steps run.
    ScriptedRunner runner(clock, {kOk});
    EXPECT_EQ(Executor(runner, clock).run(intent_of(2, {}, {}, 0)).status,
              RunStatus{RunStatus::Success{}});
  }
}

TEST(Executor, LargestBudgetNeverRunsOut) {
  ManualClock clock;
  // The clock starts two hundred years in, the steps each take a year, and the budget is the
  // largest possible. The run must still succeed and report exactly three years in milliseconds.
  clock.advance(std::chrono::hours(24 * 365 * 200));
  ScriptedRunner runner(clock, {kOk}, std::chrono::hours(24 * 365));
  const RunResult r = Executor(runner, clock).run(intent_of(3, {}, {}, UINT64_MAX));
  EXPECT_EQ(r.status, RunStatus{RunStatus::Success{}});
  EXPECT_EQ(r.duration_ms, uint64_t{3} * 365 * 24 * 3600 * 1000);
}

}  // namespace
}  // namespace orvik
