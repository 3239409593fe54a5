// What the intent runner adds per step: the executor and the op runner over a live session on
// the stand-in desktop, with steps that do (almost) nothing on the desktop.
//   per_step: seconds per step (the goal is at most 50 us)
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/standin/desktop.hpp"
#include "intent/executor.hpp"
#include "session/session.hpp"

namespace {

using nlohmann::json;

orvik::Session& session() {
  static orvik::Session* s = [] {
    orvik::standin::Desktop::instance().load(json::parse(R"({
      "windows": [{"hwnd": 100, "title": "Bench", "pid": 1, "foreground": true,
                   "rect": [0, 0, 400, 300],
                   "elements": [{"name": "OK", "role": "button", "rect": [10, 10, 90, 40],
                                 "patterns": ["invoke"]},
                                {"name": "Search", "role": "edit", "rect": [10, 50, 200, 70],
                                 "patterns": ["value"]}]}]})"));
    auto created = orvik::Session::create();
    if (!created) std::abort();
    return created->release();
  }();
  return *s;
}

std::string intent_of(const json& step, int64_t steps) {
  json doc = {{"steps", json::array()}};
  for (int64_t i = 0; i < steps; ++i) doc["steps"].push_back(step);
  return doc.dump();
}

void run_steps(benchmark::State& state, const json& step) {
  const int64_t steps = state.range(0);
  const std::string text = intent_of(step, steps);
  orvik::Session& s = session();
  for (auto _ : state) {
    auto result = s.run_intent(text);
    if (!result || result->executed != static_cast<uint64_t>(steps)) {
      state.SkipWithError("the run did not succeed");
      break;
    }
    benchmark::DoNotOptimize(result->duration_ms);
  }
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// A condition that holds at once: parse, executor, runner, one JsonLogic evaluation.
void BM_WaitUntilTrue(benchmark::State& state) {
  run_steps(state, {{"op", "wait_until"}, {"condition", true}});
}
BENCHMARK(BM_WaitUntilTrue)->Arg(100)->Arg(1000);

// A text wait already satisfied: one UI Automation search of the stand-in tree per step.
void BM_WaitForTextGone(benchmark::State& state) {
  run_steps(state, {{"op", "wait_for_text"}, {"text", "Absent"}, {"appears", false}});
}
BENCHMARK(BM_WaitForTextGone)->Arg(100);

// A click through the session's find (locator cache, tree search) and the Invoke pattern.
void BM_ClickByName(benchmark::State& state) {
  run_steps(state, {{"op", "click"}, {"target", "OK"}});
}
BENCHMARK(BM_ClickByName)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
