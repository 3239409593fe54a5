// `orvik.exe run` end to end against test_window.exe through the test UI Automation server
// (tests/wine/run-with-uia-server.sh runs the tests named UiaServer*; elsewhere they skip).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/test_window_process.hpp"

namespace orvik::test {
namespace {

// Each test starts a fresh test window titled "Orvik Run Window" whose --text argument "Search
// here" is the target that the type step names.
class UiaServerRun : public testing::Test {
 protected:
  void SetUp() override {
    // Skips unless ORVIK_TEST_UIA_SERVER is set, so hosts without the server never start a window.
    if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr) {
      GTEST_SKIP() << "needs the test UIA server";
    }
    window_ = TestWindowProcess::start(L"Orvik Run Window", L"--text \"Search here\"");
    ASSERT_TRUE(window_);
  }

  // Another instance raising the emergency stop, as Ctrl+Alt+G there would: the shared event.
  static int set_stop_event(const char* state) {
    // Returns the child's exit status; the state word ("set" or "reset") goes straight to the test
    // window executable.
    return run_child({ORVIK_TEST_WINDOW_EXE, "--stop-event", state}).status;
  }

  // Runs `orvik.exe --timeout-ms 1500 run FILE` on the intent text, under the foreground focus
  // policy (the steps synthesise keys).
  ChildResult run_intent(const std::string& intent) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // The file name carries this process's id, so concurrent test processes do not overwrite each
    // other's intent file.
    const std::wstring path = std::wstring(dir) + L"orvik-run-intent-" +
                              std::to_wstring(GetCurrentProcessId()) + L".json";
    std::ofstream(path.c_str(), std::ios::binary) << intent;
    std::string utf8_path(path.begin(), path.end());  // the temp folder is ASCII under Wine
    ChildOptions options;
    // The foreground policy is forced because the press and type steps synthesise keys, which must
    // reach the test window.
    options.env = {{"ORVIK_FOCUS_POLICY", "foreground"},
                   {"NVIDIA_API_KEY", std::nullopt},
                   {"ANTHROPIC_API_KEY", std::nullopt}};
    ChildResult r = run_child({ORVIK_EXE, "--timeout-ms", "1500", "run", utf8_path}, options);
    // The intent file is deleted before returning, whether or not the run succeeded.
    DeleteFileW(path.c_str());
    return r;
  }

  std::unique_ptr<TestWindowProcess> window_;
};

// The run result with its duration replaced by 0, so it can be compared whole.
std::string without_duration(std::string out) {
  // Replaces only the first duration_ms value, which runs to the end of its line, so
  // "\"duration_ms\": 412\n}" becomes "\"duration_ms\": 0\n}"; with no newline after it, end is
  // npos and the replace runs to the end of the text.
  const size_t at = out.find("\"duration_ms\": ");
  if (at == std::string::npos) return out;
  const size_t end = out.find('\n', at);
  return out.replace(at, end - at, "\"duration_ms\": 0");
}

// The pretty-printed form of one successful step result at the indent used inside ops_results,
// with a null error.
std::string ok_entry(int index) {
  return "    {\n      \"index\": " + std::to_string(index) +
         ",\n      \"ok\": true,\n      \"error\": null\n    }";
}

// The lowercase window name must still find the window titled "Orvik Run Window". The window's own
// log must then show the typed text in the edit and an Enter keydown.
TEST_F(UiaServerRun, FocusesTypesPressesAndWaitsForTheText) {
  const ChildResult r = run_intent(R"({"steps": [
    {"op": "focus_window", "name": "orvik run window"},
    {"op": "type", "target": "Search here", "text": "hello orvik"},
    {"op": "press", "key": "Enter"},
    {"op": "wait_for_text", "text": "hello orvik", "timeout_ms": 5000}
  ]})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_duration(r.out),
            "{\n  \"status\": {\n    \"status\": \"success\"\n  },\n  \"executed\": 4,\n"
            "  \"ops_results\": [\n" +
                ok_entry(0) + ",\n" + ok_entry(1) + ",\n" + ok_entry(2) + ",\n" + ok_entry(3) +
                "\n  ],\n  \"duration_ms\": 0\n}\n");
  EXPECT_TRUE(window_->wait_for_line("edit-change text=hello orvik"));
  EXPECT_TRUE(window_->wait_for_line("keydown vk=0xd"));  // Enter reached the edit
}

TEST_F(UiaServerRun, FailsAtTheStepWhoseElementIsMissing) {
  const ChildResult r = run_intent(R"({"steps": [
    {"op": "focus_window", "name": "orvik run window"},
    {"op": "click", "target": "No Such Button"},
    {"op": "press", "key": "Enter"}
  ]})");
  // A failed step still exits 0. The failure goes in status, where at is the failing index and
  // executed counts only the steps before it, and no entry is printed for the press step after it.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_duration(r.out),
            "{\n  \"status\": {\n    \"status\": \"failed\",\n    \"at\": 1,\n"
            "    \"reason\": \"op failed: Element not found: name=No Such Button\"\n  },\n"
            "  \"executed\": 1,\n  \"ops_results\": [\n" +
                ok_entry(0) + ",\n" +
                "    {\n      \"index\": 1,\n      \"ok\": false,\n"
                "      \"error\": \"op failed: Element not found: name=No Such Button\"\n    }\n"
                "  ],\n  \"duration_ms\": 0\n}\n");
}

TEST_F(UiaServerRun, AStopRaisedByAnotherInstanceEndsATextWait) {
  // The stop is raised 1500 ms in, well inside the 30000 ms wait for text that never appears, so
  // only the stop can end the step.
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(set_stop_event("set"), 0);
  });
  const ChildResult r = run_intent(R"({"steps": [
    {"op": "wait_for_text", "text": "Never shown", "timeout_ms": 30000}]})");
  other.join();
  // Resets the shared event so that a later test does not start in the stopped state.
  set_stop_event("reset");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"reason\": \"op failed: Orvik stopped by emergency stop (Ctrl+Alt+G)\""),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace orvik::test
