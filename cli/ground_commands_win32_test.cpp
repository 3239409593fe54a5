// orvik.exe's find, act and query against test_window.exe through the test UI Automation
// server (tests/wine/run-with-uia-server.sh) and the fake vision server on the loopback;
// skipped elsewhere.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/geometry.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/fake_http_server.hpp"
#include "tests/support/test_window_process.hpp"
#include "tests/support/vision_replies.hpp"

namespace orvik {
namespace {

using test::ChildOptions;
using test::ChildResult;
using test::FakeAction;
using test::FakeHttpServer;
using test::oai_reply;

// A recognisable key handed to the child; every run checks that it never shows up in stdout or
// stderr.
constexpr const char* kKey = "sk-wine-ground-secret";

// The center of a control's window rectangle in screen coordinates, compared against the center
// that find reports.
Point center_of(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return Rect{r.left, r.top, r.right, r.bottom}.center();
}

// Reproduces the exact indented text of the center member as the CLI prints it, so one substring
// search checks both coordinates at once.
std::string center_json(Point p) {
  return "\"center\": {\n    \"x\": " + std::to_string(p.x) +
         ",\n    \"y\": " + std::to_string(p.y) + "\n  }";
}

class UiaServerGroundCommands : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr)
      GTEST_SKIP() << "needs the test UIA server";
    window_ = test::TestWindowProcess::start(L"Ground Commands Window");
    ASSERT_TRUE(window_);
    // Brought to the front so that act runs using real input reach this window.
    SetForegroundWindow(window_->main);
  }

  ChildResult orvik(std::vector<std::string> args, const FakeHttpServer* server = nullptr,
                    bool real_input = false) {
    ChildOptions options;
    // All vision variables are cleared, so the child sees only what each test gives it; the focus
    // policy is foreground only for tests that send real input.
    options.env = {{"NVIDIA_API_KEY", std::nullopt},
                   {"ANTHROPIC_API_KEY", std::nullopt},
                   {"ORVIK_VISION_PROVIDER", std::nullopt},
                   {"OPENAI_API_KEY", std::nullopt},
                   {"ORVIK_VISION_API_KEY", std::nullopt},
                   {"ORVIK_FOCUS_POLICY", real_input ? "foreground" : "background"}};
    // With a fake server, the child is pointed at its chat-completions URL and authenticates with
    // kKey through one credential variable.
    if (server != nullptr) {
      options.env["ORVIK_VISION_BASE_URL"] = server->url("/v1/chat/completions");
      options.env["OPENAI_API_KEY"] = kKey;
    }
    args.insert(args.begin(), ORVIK_EXE);
    ChildResult r = test::run_child(args, options);
    EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << r.err;
    return r;
  }

  std::unique_ptr<test::TestWindowProcess> window_;
};

TEST_F(UiaServerGroundCommands, FindAndActByNameAndRole) {
  // instant_only grounding resolves from the accessibility tree, so the source is uia; --name ok
  // finding "OK" shows that name matching ignores case here.
  const ChildResult ok = orvik({"find", "--name", "ok", "--mode", "instant_only"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find(center_json(center_of(window_->ok))), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("\"name\": \"OK\""), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("\"source\": \"uia\""), std::string::npos) << ok.out;

  const ChildResult edit = orvik({"find", "--role", "edit", "--mode", "instant_only"});
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_NE(edit.out.find(center_json(center_of(window_->edit))), std::string::npos) << edit.out;

  const ChildResult click = orvik({"act", "--name", "Cancel", "--action", "click"}, nullptr, true);
  EXPECT_EQ(click.status, 0) << click.err;
  EXPECT_TRUE(window_->wait_for_line("click cancel"));

  const ChildResult typed =
      orvik({"act", "--role", "edit", "--action", "type", "--text-input", "hi"}, nullptr, true);
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_TRUE(window_->wait_for_line("edit-change text=hi"));

  // Without real_input the focus policy is background, and a click has no background path, so act
  // fails with status 1.
  const ChildResult refused = orvik({"act", "--name", "OK", "--action", "click"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("orvik: Core error: 'click' has no background path"),
            std::string::npos)
      << refused.err;
}

TEST_F(UiaServerGroundCommands, FindByDescriptionThroughSetOfMarksAndRegression) {
  // The single canned reply picks a mark, and the hit must land on the OK button's center with
  // source vlm.
  FakeHttpServer marks({FakeAction::respond(200, oai_reply("1"))});
  const ChildResult som =
      orvik({"find", "--description", "the OK button", "--mode", "deliberate"}, &marks);
  EXPECT_EQ(som.status, 0) << som.err;
  EXPECT_NE(som.out.find(center_json(center_of(window_->ok))), std::string::npos) << som.out;
  EXPECT_NE(som.out.find("\"source\": \"vlm\""), std::string::npos) << som.out;

  // Two canned replies: both must be requested, the second carrying a point, and the hit must come
  // from the vision model.
  FakeHttpServer regression({FakeAction::respond(200, oai_reply("0")),
                             FakeAction::respond(200, oai_reply("{\"x\": 500, \"y\": 500}"))});
  const ChildResult point = orvik({"find", "--description", "the middle"}, &regression);
  EXPECT_EQ(point.status, 0) << point.err;
  EXPECT_NE(point.out.find("\"source\": \"vlm\""), std::string::npos) << point.out;
  EXPECT_EQ(regression.requests().size(), 2u);
}

TEST_F(UiaServerGroundCommands, QueryReadsTheWindowsFields) {
  FakeHttpServer server({FakeAction::respond(200, oai_reply("{\"title\": \"Ground\"}"))});
  // The fields come back as one JSON object with sorted keys, and status, which the reply omits,
  // comes back null.
  const ChildResult r =
      orvik({"query", "--fields", "title,status", "--window", "Ground Commands"}, &server);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"status\": null,\n  \"title\": \"Ground\"\n}\n");

  // Title matching is case-sensitive here, so the lowercase title finds nothing; no server is
  // needed because the window lookup fails before any vision call.
  const ChildResult missing = orvik({"query", "--fields", "a", "--window", "ground commands"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.ends_with("orvik: no window matching 'ground commands'\n"))
      << missing.err;

  // A reply with a member nested 4 Mi levels deep is refused as a whole, before any parsing.
  FakeHttpServer deep(
      {FakeAction::respond(200, test::oai_reply_nested("{\"title\": \"Ground\"}", 4 << 20))});
  const ChildResult refused =
      orvik({"query", "--fields", "a", "--window", "Ground Commands"}, &deep);
  // The refusal surfaces as the vision error message with exit status 1.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with(
      "orvik: Vision error: openai-compat extract parse: error decoding response body\n"))
      << refused.err;
}

}  // namespace
}  // namespace orvik
