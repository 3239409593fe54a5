// `run`: intent documents from a file or standard input, the run result on standard output and
// exit 0 whatever the run's status; read, parse and validation errors exit 1. The reading
// cases run natively and under Wine; the steps run natively against the stand-in desktop.
#include <gtest/gtest.h>

#include <fstream>

#include "core/error.hpp"
#include "session/error.hpp"
#include "tests/support/standin_cli.hpp"

namespace orvik::test {
namespace {

using nlohmann::json;

std::string write_file(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = fresh_dir("intent") / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(RunEndToEnd, DocumentsThatCannotBeReadOrParsedExitOneWithoutOutput) {
  // What part of the message a case fixes.
  enum class Match { Whole, Prefix, Suffix };
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string message;
    Match match = Match::Whole;
    bool stdin_write_only = false;
  };
  // Standard input that cannot be read: worded as a file error is.
  const Case unreadable_stdin = {{"run", "-"},
                                 "",
#ifdef _WIN32
                                 " (os error 5)",
                                 Match::Suffix,
#else
                                 "Bad file descriptor (os error 9)",
                                 Match::Whole,
#endif
                                 true};
#ifdef _WIN32
  // The system's wording varies (Wine says "File not found."); the code does not.
  const Case not_found = {
      {"run", (fresh_dir("missing") / "absent.json").string()}, "", " (os error 2)", Match::Suffix};
#else
  const Case not_found = {{"run", (fresh_dir("missing") / "absent.json").string()},
                          "",
                          "No such file or directory (os error 2)"};
#endif
  const std::vector<Case> cases = {
      not_found,
      unreadable_stdin,
      {{"run", write_file("latin1.json", "{\"steps\": [{\"op\": \"press\", \"key\": \"\xe9\"}]}")},
       "",
       "stream did not contain valid UTF-8"},
      {{"run", "-"}, "\xff\xfe{}", "stream did not contain valid UTF-8"},
      // The byte-order mark reaches the JSON reader, which refuses it.
      {{"run", write_file("bom.json", "\xef\xbb\xbf{\"steps\": []}")},
       "",
       "Intent error: invalid intent: parse: ",
       Match::Prefix},
      {{"run", "-"}, "", "Intent error: invalid intent: parse: ", Match::Prefix},
      {{"run", "-"},
       R"({"steps": [{"op": "press", "key": "a"}, {"op": "press", "key": "b"}, {"op": "jump"}]})",
       "Intent error: invalid intent: step 2: ",
       Match::Prefix},
      {{"run", "-"},
       R"({"steps": [], "abort_if": {"in": [1, [1]]}})",
       "Intent error: invalid intent: bare arrays not allowed"},
  };
  for (const Case& c : cases) {
    StandinOptions options;
    options.stdin_text = c.stdin_text;
    options.stdin_write_only = c.stdin_write_only;
    const StandinRun r = run_standin(json::object(), c.args, options);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    const std::string head = std::string(kNoVisionKeyLine) + "orvik: ";
    switch (c.match) {
      case Match::Whole: EXPECT_EQ(r.err, head + c.message + "\n"); break;
      case Match::Prefix: EXPECT_TRUE(r.err.starts_with(head + c.message)) << r.err; break;
      case Match::Suffix:
        EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(c.message + "\n")) << r.err;
        break;
    }
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    EXPECT_TRUE(r.effects.empty()) << c.message;  // no step ran
  }
}

#ifdef _WIN32
// Typed at a console, the intent is read as Unicode whatever the console's code page, up to a
// Ctrl+Z on a line of its own.
TEST(RunEndToEnd, AnIntentTypedAtTheConsoleIsReadAsUtf8) {
  StandinOptions options;
  options.console_typing =
      "{\"steps\":\n\"Gr\u00fc\u00dfe \u6771\u4eac \U0001f600\"}\n\x1a\n{never read\n";
  const StandinRun r = run_standin(json::object(), {"run", "-"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("invalid type for field `steps`: string \"Gr\u00fc\u00dfe \u6771\u4eac "
                       "\U0001f600\", expected a sequence"),
            std::string::npos)
      << r.err;
}
#endif

#ifndef _WIN32

// The run result without its duration, which is the one member that varies.
json result_of(const StandinRun& r) {
  json doc = json::parse(r.out);
  doc.erase("duration_ms");
  return doc;
}

json ok_entries(size_t n) {
  json entries = json::array();
  for (size_t i = 0; i < n; ++i)
    entries.push_back({{"index", i}, {"ok", true}, {"error", nullptr}});
  return entries;
}

json success(size_t steps) {
  return {
      {"status", {{"status", "success"}}}, {"executed", steps}, {"ops_results", ok_entries(steps)}};
}

json failed_at(size_t at, const std::string& reason) {
  json entries = ok_entries(at);
  entries.push_back({{"index", at}, {"ok", false}, {"error", reason}});
  return {{"status", {{"status", "failed"}, {"at", at}, {"reason", reason}}},
          {"executed", at},
          {"ops_results", entries}};
}

// A test window with an edit, a button that makes "Done" appear, a disabled button and a
// field without patterns; a browser window behind it.
json desktop() {
  return json::parse(R"({
    "windows": [
      {"hwnd": 100, "title": "Orvik Test Window", "pid": 42, "foreground": true,
       "rect": [0, 0, 400, 300],
       "elements": [
         {"name": "Search", "role": "edit", "rect": [10, 10, 200, 30], "patterns": ["value"]},
         {"name": "OK", "role": "button", "rect": [10, 50, 100, 80], "patterns": ["invoke"],
          "on_invoke": [{"add_element": {"name": "Done", "role": "text",
                                         "rect": [10, 90, 100, 110]}}]},
         {"name": "Locked", "role": "button", "rect": [120, 50, 200, 80], "enabled": false},
         {"name": "Notes", "role": "edit", "rect": [10, 120, 200, 140], "focused": true}
       ]},
      {"hwnd": 200, "title": "Start - Google Chrome", "pid": 43, "rect": [0, 0, 800, 600],
       "elements": [{"name": "Address", "role": "edit", "rect": [0, 0, 800, 30],
                     "focused": true}]}
    ],
    "screen": {"width": 64, "height": 48, "fill": [32, 96, 160]}
  })");
}

StandinOptions foreground_policy(std::string stdin_text = "") {
  StandinOptions options;
  options.env = {{"ORVIK_FOCUS_POLICY", "foreground"}};
  options.stdin_text = std::move(stdin_text);
  return options;
}

StandinRun run_intent(const json& fixture, const std::string& intent,
                      const StandinOptions& options = foreground_policy(),
                      std::vector<std::string> global = {"--timeout-ms", "200"}) {
  global.push_back("run");
  global.push_back(write_file("intent.json", intent));
  return run_standin(fixture, global, options);
}

TEST(RunEndToEnd, EveryStepKindSucceedsOnOneDesktop) {
  const StandinRun r = run_intent(desktop(), R"({"steps": [
    {"op": "focus_window", "name": "orvik test"},
    {"op": "click", "target": "OK"},
    {"op": "wait_for_text", "text": "done"},
    {"op": "wait_for_text", "text": "Never shown", "appears": false, "timeout_ms": 0},
    {"op": "type", "target": "Search", "text": "héllo"},
    {"op": "press", "key": "Enter"},
    {"op": "hotkey", "modifiers": ["Ctrl", "Shift"], "key": "s"},
    {"op": "wait_until", "condition": {"==": [{"var": "last_error"}, null]}},
    {"op": "wait_for_idle", "stable_frames": 2, "timeout_ms": 3000},
    {"op": "screenshot"},
    {"op": "navigate", "url": "https://example.org/"}
  ]})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kNoVisionKeyLine);
  EXPECT_EQ(result_of(r), success(11)) << r.out;

  EXPECT_EQ(r.effects_of("invoke"), std::vector<json>{json({{"kind", "invoke"}, {"name", "OK"}})});
  EXPECT_EQ(
      r.effects_of("set_value"),
      std::vector<json>{json({{"kind", "set_value"}, {"name", "Search"}, {"value", "héllo"}})});
  // navigate focused the browser by its handle and typed the address there.
  const std::vector<json> focus = r.effects_of("focus");
  ASSERT_FALSE(focus.empty());
  EXPECT_EQ(focus.back()["hwnd"], 200);
  std::string typed;
  for (const json& e : r.effects_of("text")) typed += e["text"].get<std::string>();
  EXPECT_EQ(typed, "https://example.org/");
}

TEST(RunEndToEnd, LaterStepsSeeWhatEarlierStepsDid) {
  json fixture = desktop();
  json& search = fixture["windows"][0]["elements"][0];
  search["focused"] = true;
  search["on_enter"] = json::parse(
      R"([{"add_element": {"name": "Results for hello", "role": "text", "rect": [10, 150, 200, 170]}}])");
  const StandinRun r = run_intent(fixture, R"({"steps": [
    {"op": "wait_for_text", "text": "Results for", "appears": false, "timeout_ms": 0},
    {"op": "type", "target": "Search", "text": "hello"},
    {"op": "press", "key": "Enter"},
    {"op": "wait_for_text", "text": "results for hello", "timeout_ms": 2000},
    {"op": "click", "target": "Results for hello"}
  ]})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result_of(r), success(5)) << r.out;
}

TEST(RunEndToEnd, EachStepKindFailsWithItsOwnText) {
  json no_browser = desktop();
  no_browser["windows"].erase(1);
  json locked_browser = desktop();
  locked_browser["windows"][1]["focus_locked"] = true;
  const std::string missing_key =
      SessionError::from_core(CoreError::win32(0, "unknown key name")).message();
  struct Case {
    json fixture;
    std::string step;
    std::string reason;
    StandinOptions options = foreground_policy();
  };
  const std::vector<Case> cases = {
      {desktop(), R"({"op": "click", "target": "Missing"})",
       "op failed: Element not found: name=Missing"},
      {desktop(), R"({"op": "type", "target": "Missing", "text": "x"})",
       "op failed: Element not found: name=Missing"},
      {desktop(), R"({"op": "click", "target": "Locked"})",
       "op failed: " +
           SessionError::element_not_interactable("Locked", "element is disabled").message()},
      {desktop(), R"({"op": "press", "key": "NoSuchKey"})", "op failed: " + missing_key},
      {desktop(), R"({"op": "hotkey", "modifiers": ["Hyper"], "key": "a"})",
       "op failed: " +
           SessionError::from_core(CoreError::win32(0, "unknown modifier name")).message()},
      {desktop(), R"({"op": "wait_for_text", "text": "Nope", "timeout_ms": 0})",
       "op failed: wait_for_text:Nope"},
      {desktop(), R"({"op": "wait_for_text", "text": "OK", "appears": false, "timeout_ms": 100})",
       "op failed: wait_for_text:OK"},
      {desktop(), R"({"op": "wait_until", "condition": {"var": "cache_seq"}, "timeout_ms": 100})",
       "op failed: Timeout after 100ms waiting for: wait_until"},
      {desktop(), R"({"op": "wait_until", "condition": {"nope": []}})",
       "op failed: Intent error: invalid intent: unknown operator: nope"},
      {no_browser, R"({"op": "navigate", "url": "https://example.org/"})",
       "op failed: no browser window"},
      // Without a confirmed foreground the address would go to the wrong window.
      {locked_browser, R"({"op": "navigate", "url": "https://example.org/"})",
       "op failed: Core error: " + CoreError::focus_failed("Start - Google Chrome").message()},
      {desktop(), R"({"op": "focus_window", "name": "Nowhere"})",
       "op failed: Core error: " + CoreError::process_not_found("Nowhere").message()},
      // Under the default background policy keys and forced focus changes are refused.
      {desktop(), R"({"op": "press", "key": "Enter"})",
       "op failed: Core error: " + CoreError::no_background_path("press_key").message(),
       StandinOptions{}},
      {desktop(), R"({"op": "navigate", "url": "https://example.org/"})",
       "op failed: Core error: " + CoreError::no_background_path("focus_window").message(),
       StandinOptions{}},
  };
  for (const Case& c : cases) {
    const StandinRun r = run_intent(c.fixture, "{\"steps\": [" + c.step + "]}", c.options);
    EXPECT_EQ(r.status, 0) << c.step << r.err;
    EXPECT_EQ(result_of(r), failed_at(0, c.reason)) << c.step << "\n" << r.out;
    EXPECT_TRUE(r.effects_of("text").empty()) << c.step;
  }
}

TEST(RunEndToEnd, PrintsTheRunResultExactlyAndReadsStandardInput) {
  const std::string intent = R"({"steps": [{"op": "focus_window", "name": "test window"},
                                           {"op": "click", "target": "Missing"}]})";
  const StandinRun r =
      run_standin(desktop(), {"--timeout-ms", "0", "run", "-"}, foreground_policy(intent));
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("\"duration_ms\": ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.out.substr(0, at),
            "{\n"
            "  \"status\": {\n"
            "    \"status\": \"failed\",\n"
            "    \"at\": 1,\n"
            "    \"reason\": \"op failed: Element not found: name=Missing\"\n"
            "  },\n"
            "  \"executed\": 1,\n"
            "  \"ops_results\": [\n"
            "    {\n"
            "      \"index\": 0,\n"
            "      \"ok\": true,\n"
            "      \"error\": null\n"
            "    },\n"
            "    {\n"
            "      \"index\": 1,\n"
            "      \"ok\": false,\n"
            "      \"error\": \"op failed: Element not found: name=Missing\"\n"
            "    }\n"
            "  ],\n"
            "  ");
  const std::string tail = r.out.substr(at + 15);
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail.substr(tail.find_first_not_of("0123456789")), "\n}\n");
}

TEST(RunEndToEnd, AbortAndRetryConditionsSeeTheLastErrorAndStepIndex) {
  const std::string failing = R"({"op": "wait_for_text", "text": "Nope", "timeout_ms": 0})";
  const std::string reason = "op failed: wait_for_text:Nope";
  {  // abort_if over last_error: one entry, no retry
    const StandinRun r =
        run_intent(desktop(), R"({"steps": [{"op": "press", "key": "a"}, )" + failing + R"(],
        "abort_if": {"contains": [{"var": "last_error"}, "wait_for_text"]},
        "retry_if": true})");
    json expected = failed_at(1, reason);
    expected["status"] = {{"status", "aborted"}, {"reason", reason}};
    EXPECT_EQ(result_of(r), expected) << r.out;
  }
  {  // abort_if over last_op_index that does not hold: the run fails normally
    const StandinRun r =
        run_intent(desktop(), R"({"steps": [{"op": "press", "key": "a"}, )" + failing + R"(],
        "abort_if": {"==": [{"var": "last_op_index"}, 0]}})");
    EXPECT_EQ(result_of(r), failed_at(1, reason)) << r.out;
  }
  {  // retry_if over last_op_index: three retries after 50, 100 and 200 ms, then failed
    const StandinRun r =
        run_intent(desktop(), R"({"steps": [{"op": "press", "key": "a"}, )" + failing + R"(],
        "retry_if": {"==": [{"var": "last_op_index"}, 1]}})");
    EXPECT_EQ(result_of(r), failed_at(1, reason)) << r.out;
    EXPECT_GE(json::parse(r.out)["duration_ms"].get<uint64_t>(), 350u);
  }
  {  // a rule yielding text is not true: nothing is retried
    const StandinRun r = run_intent(
        desktop(), "{\"steps\": [" + failing + R"(], "retry_if": {"var": "last_error"}})");
    EXPECT_EQ(result_of(r), failed_at(0, reason)) << r.out;
    EXPECT_LT(json::parse(r.out)["duration_ms"].get<uint64_t>(), 50u);
  }
}

TEST(RunEndToEnd, TheTimeBudgetEndsTheRunBeforeTheNextAttempt) {
  const StandinRun r = run_intent(desktop(), R"({"steps": [
      {"op": "press", "key": "a"},
      {"op": "wait_until", "condition": false, "timeout_ms": 150}],
    "retry_if": true, "max_duration_ms": 100})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      result_of(r),
      json({{"status", {{"status", "timeout"}}}, {"executed", 1}, {"ops_results", ok_entries(1)}}))
      << r.out;
}

TEST(RunEndToEnd, TheEmergencyStopEndsAWait) {
  StandinOptions options = foreground_policy();
  options.env["ORVIK_STANDIN_STOP_AFTER_MS"] = "300";
  for (const std::string step :
       {R"({"op": "wait_for_text", "text": "Never", "timeout_ms": 20000})",
        R"({"op": "wait_until", "condition": false, "timeout_ms": 20000})"}) {
    const StandinRun r = run_intent(desktop(), "{\"steps\": [" + step + "]}", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(result_of(r), failed_at(0, "op failed: Orvik stopped by emergency stop (Ctrl+Alt+G)"))
        << step << "\n"
        << r.out;
    EXPECT_LT(json::parse(r.out)["duration_ms"].get<uint64_t>(), 10000u);
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace orvik::test
