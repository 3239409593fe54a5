#include "session/session_runner.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>

namespace orvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A session that answers from a script, logs every call and spends no real time: waits
// advance the manual clock.
class ScriptedSession final : public SessionSteps {
 public:
  explicit ScriptedSession(ManualClock& clock) : clock_(clock) {}

  std::vector<std::string> calls;
  std::map<std::string, SessionError> failures;  // by call name
  // Answers of successive name searches; the last one repeats.
  std::deque<CoreResult<bool>> searches{CoreResult<bool>(false)};
  std::vector<Clock::time_point> search_times;
  // Bus changes: at these times after the start of a wait the generation moves.
  std::vector<Clock::duration> changes_at;
  Clock::time_point origin;
  uint64_t generation = 7;
  uint64_t seq = 0;
  uint64_t seq_step = 0;  // added to the sequence on every read
  std::function<bool()> stopped = [] { return false; };
  std::vector<windows::WindowRecord> windows;
  std::optional<CoreError> focus_error;

  SessionResult<void> click_named(std::string_view target) override {
    return call("click " + std::string(target));
  }
  SessionResult<void> type_into_named(std::string_view target, std::string_view text) override {
    return call("type " + std::string(target) + "=" + std::string(text));
  }
  SessionResult<void> press(std::string_view key) override {
    return call("press " + std::string(key));
  }
  SessionResult<void> hotkey(const std::vector<std::string>& modifiers,
                             std::string_view key) override {
    std::string name = "hotkey";
    for (const auto& m : modifiers) name += " " + m;
    return call(name + " " + std::string(key));
  }
  SessionResult<void> wait_for_idle(uint64_t timeout_ms, uint32_t stable_frames) override {
    return call("idle " + std::to_string(timeout_ms) + " " + std::to_string(stable_frames));
  }
  SessionResult<void> screenshot() override { return call("screenshot"); }

  CoreResult<bool> name_exists(std::string_view) override {
    search_times.push_back(clock_.now());
    CoreResult<bool> answer = searches.front();
    if (searches.size() > 1) searches.pop_front();
    return answer;
  }
  uint64_t ui_generation() override { return generation; }
  std::optional<uint64_t> wait_ui_change(uint64_t since, Clock::time_point deadline) override {
    for (const auto& at : changes_at) {
      const Clock::time_point when = origin + at;
      if (when > clock_.now() && when < deadline) {
        clock_.advance(when - clock_.now());
        generation = since + 1;
        return generation;
      }
    }
    if (deadline > clock_.now()) clock_.advance(deadline - clock_.now());
    return std::nullopt;
  }
  bool is_stopped() override { return stopped(); }
  uint64_t mirror_seq() override { return seq += seq_step; }

  SessionResult<std::vector<windows::WindowRecord>> list_windows() override {
    calls.push_back("list");
    return windows;
  }
  SessionResult<void> focus_window(std::string_view name) override {
    calls.push_back("focus " + std::string(name));
    if (focus_error) return Err(SessionError::from_core(*focus_error));
    return {};
  }
  SessionResult<void> focus_window_handle(windows::WindowHandle hwnd,
                                          std::string_view title) override {
    calls.push_back("focus #" + std::to_string(hwnd));
    if (focus_error)
      return Err(SessionError::from_core(CoreError::focus_failed(std::string(title))));
    return {};
  }
  SessionResult<void> type_text(std::string_view text) override {
    return call("text " + std::string(text));
  }

 private:
  SessionResult<void> call(std::string text) {
    const std::string name = text.substr(0, text.find(' '));
    calls.push_back(std::move(text));
    if (const auto it = failures.find(name); it != failures.end()) return Err(it->second);
    return {};
  }

  ManualClock& clock_;
};

struct Fixture {
  ManualClock clock;
  ScriptedSession session{clock};
  SessionRunner runner{session, clock};

  Fixture() { session.origin = clock.now(); }

  // "" for success, else the step's message as the run result shows it.
  std::string run(Op op) {
    const IntentResult<void> r = runner.run_op(op);
    return r ? "" : r.error().message();
  }
  int64_t ms_since_start(Clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - session.origin).count();
  }
};

TEST(SessionRunner, SessionStepsPassThroughAndFailWithTheSessionMessage) {
  struct Case {
    Op op;
    std::string call;
    SessionError failure;
  };
  const std::vector<Case> cases = {
      {{Op::Click{"OK"}}, "click OK", SessionError::element_not_found("OK")},
      {{Op::Type{"Search", "héllo"}}, "type Search=héllo", SessionError::stopped()},
      {{Op::Press{"nokey"}},
       "press nokey",
       SessionError::from_core(CoreError::win32(0, "unknown key"))},
      {{Op::Hotkey{{"Ctrl", "Shift"}, "s"}}, "hotkey Ctrl Shift s", SessionError::stopped()},
      {{Op::WaitForIdle{4, 900}}, "idle 900 4", SessionError::from_core(CoreError::job_timeout())},
      {{Op::Screenshot{}},
       "screenshot",
       SessionError::from_core(CoreError::worker_panic("task 1 panicked"))},
  };
  for (const Case& c : cases) {
    Fixture ok;
    EXPECT_EQ(ok.run(c.op), "") << c.call;
    EXPECT_EQ(ok.session.calls, std::vector<std::string>{c.call});

    Fixture failing;
    failing.session.failures.emplace(c.call.substr(0, c.call.find(' ')), c.failure);
    EXPECT_EQ(failing.run(c.op), "op failed: " + c.failure.message()) << c.call;
  }
  Fixture f;
  f.session.failures.emplace("screenshot",
                             SessionError::from_core(CoreError::worker_panic("task 1 panicked")));
  EXPECT_EQ(f.run({Op::Screenshot{}}),
            "op failed: Core error: STA worker panicked: task 1 panicked");
}

TEST(SessionRunner, FocusWindowUsesTheTitleSearchAndReportsEveryCoreError) {
  Fixture f;
  EXPECT_EQ(f.run({Op::FocusWindow{"Note"}}), "");
  EXPECT_EQ(f.session.calls, std::vector<std::string>{"focus Note"});
  for (const CoreError& e : {CoreError::focus_failed("Note"), CoreError::process_not_found("Note"),
                             CoreError::no_background_path("focus_window")}) {
    Fixture failing;
    failing.session.focus_error = e;
    EXPECT_EQ(failing.run({Op::FocusWindow{"Note"}}), "op failed: Core error: " + e.message());
  }
}

TEST(SessionRunner, WaitForTextSucceedsWhenTheAnswerAgreesAtOnce) {
  Fixture gone;  // nothing named like it: a disappearance is already complete
  EXPECT_EQ(gone.run({Op::WaitForText{"Done", false, 5000}}), "");
  EXPECT_EQ(gone.session.search_times.size(), 1u);

  Fixture present;
  present.session.searches = {CoreResult<bool>(true)};
  EXPECT_EQ(present.run({Op::WaitForText{"Done", true, 0}}), "");
}

TEST(SessionRunner, WaitForTextWithNoTimeSearchesOnceThenFailsWithItsOwnText) {
  Fixture f;
  EXPECT_EQ(f.run({Op::WaitForText{"Done", true, 0}}), "op failed: wait_for_text:Done");
  EXPECT_EQ(f.session.search_times.size(), 1u);
}

TEST(SessionRunner, WaitForTextPausesLongerAsTheWaitAges) {
  Fixture f;
  EXPECT_EQ(f.run({Op::WaitForText{"Done", true, 2300}}), "op failed: wait_for_text:Done");
  std::vector<int64_t> times;
  for (const auto& t : f.session.search_times) times.push_back(f.ms_since_start(t));
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(times.front(), 0);
  for (size_t i = 1; i < times.size(); ++i) {
    const int64_t before = times[i - 1];
    const int64_t expected = before < 500 ? 25 : before < 2000 ? 75 : 150;
    EXPECT_EQ(times[i] - before, expected) << "after the search at " << before << " ms";
  }
  // The deadline is looked at only after a search: the last one is the first at or past it.
  EXPECT_GE(times.back(), 2300);
  EXPECT_LT(times[times.size() - 2], 2300);
}

TEST(SessionRunner, WaitForTextSearchesAgainAtOnceWhenTheUiChanges) {
  Fixture f;
  f.session.searches = {CoreResult<bool>(false), CoreResult<bool>(false), CoreResult<bool>(true)};
  f.session.changes_at = {600ms + 10ms, 600ms + 40ms};
  f.clock.advance(600ms);  // the wait starts at 600 ms
  EXPECT_EQ(f.run({Op::WaitForText{"Done", true, 5000}}), "");
  std::vector<int64_t> times;
  for (const auto& t : f.session.search_times) times.push_back(f.ms_since_start(t));
  EXPECT_EQ(times, (std::vector<int64_t>{600, 610, 635}));
}

TEST(SessionRunner, WaitForTextEndsOnASearchErrorOrTheEmergencyStop) {
  Fixture failing;
  failing.session.searches = {CoreResult<bool>(false),
                              CoreResult<bool>(Err(CoreError::win32(5, "FindAll")))};
  EXPECT_EQ(failing.run({Op::WaitForText{"Done", true, 5000}}),
            "op failed: " + CoreError::win32(5, "FindAll").message());

  Fixture stopped;
  int checks = 0;
  stopped.session.stopped = [&] { return ++checks > 3; };
  EXPECT_EQ(stopped.run({Op::WaitForText{"Done", true, 60000}}),
            "op failed: Orvik stopped by emergency stop (Ctrl+Alt+G)");
  EXPECT_EQ(stopped.session.search_times.size(), 3u);
}

TEST(SessionRunner, TextWaitEndsAsStepTextAndAsSessionError) {
  const CoreError search = CoreError::win32(5, "FindAll");
  const TextWaitEnd deadline{TextWaitEnd::Why::Deadline, {}};
  const TextWaitEnd failed{TextWaitEnd::Why::SearchFailed, search};
  const TextWaitEnd stopped{TextWaitEnd::Why::Stopped, {}};
  EXPECT_EQ(deadline.step_text("Done"), "wait_for_text:Done");
  EXPECT_EQ(deadline.session_error("Done", 750), SessionError::timeout("wait_for_text:Done", 750));
  EXPECT_EQ(deadline.session_error("Done", 750).message(),
            "Timeout after 750ms waiting for: wait_for_text:Done");
  EXPECT_EQ(failed.step_text("Done"), search.message());
  EXPECT_EQ(failed.session_error("Done", 750), SessionError::from_core(search));
  EXPECT_EQ(stopped.session_error("Done", 750), SessionError::stopped());
}

TEST(SessionRunner, WaitUntilPollsTheConditionOverTheMirrorSequence) {
  Fixture f;
  f.session.seq_step = 1;
  const Clock::time_point start = f.clock.now();
  EXPECT_EQ(f.run({Op::WaitUntil{json::parse(R"({">=": [{"var": "cache_seq"}, 4]})"), 5000}}), "");
  EXPECT_EQ(f.clock.now() - start, 150ms);  // evaluated at 0, 50, 100 and 150 ms

  Fixture null_error;
  EXPECT_EQ(
      null_error.run({Op::WaitUntil{json::parse(R"({"==": [{"var": "last_error"}, null]})"), 0}}),
      "");
}

TEST(SessionRunner, TheLargestTimeoutsNeverWrapIntoThePast) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  Fixture until;
  until.session.seq_step = 1;
  EXPECT_EQ(until.run({Op::WaitUntil{json::parse(R"({">=": [{"var": "cache_seq"}, 3]})"), kMax}}),
            "");
  Fixture text;
  text.session.searches = {CoreResult<bool>(false), CoreResult<bool>(false),
                           CoreResult<bool>(true)};
  EXPECT_EQ(text.run({Op::WaitForText{"Done", true, kMax}}), "");
  EXPECT_EQ(text.session.search_times.size(), 3u);
}

TEST(SessionRunner, WaitUntilFailures) {
  Fixture number;  // a number is never the boolean true
  const Clock::time_point start = number.clock.now();
  EXPECT_EQ(number.run({Op::WaitUntil{json::parse(R"({"var": "cache_seq"})"), 5000}}),
            "op failed: Timeout after 5000ms waiting for: wait_until");
  EXPECT_EQ(number.clock.now() - start, 5000ms);

  Fixture once;  // evaluated once even without time
  once.session.seq_step = 1;
  EXPECT_EQ(once.run({Op::WaitUntil{json::parse(R"({"var": "cache_seq"})"), 0}}),
            "op failed: Timeout after 0ms waiting for: wait_until");
  EXPECT_EQ(once.session.seq, 1u);

  Fixture unknown;
  EXPECT_EQ(unknown.run({Op::WaitUntil{json::parse(R"({"nope": [1]})"), 5000}}),
            "op failed: Intent error: invalid intent: unknown operator: nope");

  Fixture stopped;
  stopped.session.stopped = [] { return true; };
  EXPECT_EQ(stopped.run({Op::WaitUntil{json(true), 5000}}),
            "op failed: Orvik stopped by emergency stop (Ctrl+Alt+G)");
}

TEST(SessionRunner, WaitUntilRaisesAShortIntervalToTheMinimum) {
  Fixture f;
  const Clock::time_point start = f.clock.now();
  EXPECT_FALSE(f.runner.wait_until(json(false), 25, 1));
  EXPECT_EQ(f.clock.now() - start, 30ms);
}

std::vector<windows::WindowRecord> desktop_windows() {
  return {{.title = "notes - chrome", .hwnd = 11},
          {.title = "Start - Mozilla Firefox", .hwnd = 12},
          {.title = "Google Chrome", .hwnd = 13}};
}

TEST(SessionRunner, NavigateDrivesTheFirstBrowserWindowByItsHandle) {
  Fixture f;
  f.session.windows = desktop_windows();
  EXPECT_EQ(f.run({Op::Navigate{"https://example.org/ä"}}), "");
  EXPECT_EQ(f.session.calls, (std::vector<std::string>{"list", "focus #12", "hotkey Ctrl l",
                                                       "text https://example.org/ä", "press Enter",
                                                       "idle 10000 3"}));
}

TEST(SessionRunner, NavigateWithoutABrowserOrAConfirmedFocusSendsNoInput) {
  Fixture none;
  none.session.windows = {{.title = "notes - chrome", .hwnd = 11}, {.title = "edge", .hwnd = 2}};
  EXPECT_EQ(none.run({Op::Navigate{"https://example.org"}}), "op failed: no browser window");
  EXPECT_EQ(none.session.calls, std::vector<std::string>{"list"});

  Fixture unfocused;
  unfocused.session.windows = desktop_windows();
  unfocused.session.focus_error = CoreError::focus_failed("");
  EXPECT_EQ(
      unfocused.run({Op::Navigate{"https://example.org"}}),
      "op failed: Core error: " + CoreError::focus_failed("Start - Mozilla Firefox").message());
  EXPECT_EQ(unfocused.session.calls, (std::vector<std::string>{"list", "focus #12"}));
}

TEST(SessionRunner, NavigateStopsAtTheFirstFailingAction) {
  Fixture f;
  f.session.windows = desktop_windows();
  f.session.failures.emplace("idle", SessionError::from_core(CoreError::job_timeout()));
  EXPECT_EQ(f.run({Op::Navigate{"u"}}),
            "op failed: " + SessionError::from_core(CoreError::job_timeout()).message());

  Fixture stopped;
  stopped.session.windows = desktop_windows();
  stopped.session.failures.emplace("hotkey", SessionError::stopped());
  EXPECT_EQ(stopped.run({Op::Navigate{"u"}}),
            "op failed: Orvik stopped by emergency stop (Ctrl+Alt+G)");
  EXPECT_EQ(stopped.session.calls,
            (std::vector<std::string>{"list", "focus #12", "hotkey Ctrl l"}));
}

}  // namespace
}  // namespace orvik
