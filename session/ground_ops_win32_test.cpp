// Session::ground against test_window.exe through the test UI Automation server
// (tests/wine/run-with-uia-server.sh), with the fake vision server on the loopback; skipped
// elsewhere.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "session/session.hpp"
#include "session/vision_test_env.hpp"
#include "tests/support/fake_http_server.hpp"
#include "tests/support/test_window_process.hpp"
#include "tests/support/vision_replies.hpp"

namespace orvik {
namespace {

using test::FakeAction;
using test::FakeHttpServer;
using test::oai_reply;

// GetWindowRect gives screen coordinates. r starts zeroed, so a failed call yields an empty
// rectangle.
Rect rect_of(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {r.left, r.top, r.right, r.bottom};
}

class UiaServerGround : public testing::Test {
 protected:
  // Skipped unless the server variable is set. The window is started and made foreground before
  // the session is created, so grounding resolves against it.
  void SetUp() override {
    if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr)
      GTEST_SKIP() << "needs the test UIA server";
    window_ = test::TestWindowProcess::start(L"Ground Window");
    ASSERT_TRUE(window_);
    SetForegroundWindow(window_->main);
    SessionResult<std::unique_ptr<Session>> created = Session::create();
    ASSERT_TRUE(created.ok()) << created.error().message();
    session_ = std::move(created).value();
  }

  test::ScopedEnv env_;
  std::unique_ptr<test::TestWindowProcess> window_;
  std::unique_ptr<Session> session_;
};

TEST_F(UiaServerGround, NameAndRoleThroughTheTreeThenTheCache) {
  // Found through the tree first; the rectangle must equal the button's window rectangle.
  SessionResult<GroundHit> ok =
      session_->ground(GroundTarget::name("OK"), DispatchMode::InstantOnly);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->source, GroundSource::Uia);
  EXPECT_EQ(ok->rect, rect_of(window_->ok));
  // "ok" is a different cache key from "OK", so this call goes to the tree and stores it, and the
  // next identical call is served from the cache.
  SessionResult<GroundHit> again =
      session_->ground(GroundTarget::name("ok"), DispatchMode::InstantOnly);
  ASSERT_TRUE(again.ok());
  SessionResult<GroundHit> cached =
      session_->ground(GroundTarget::name("ok"), DispatchMode::InstantOnly);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->source, GroundSource::Cache);
  EXPECT_EQ(cached->center, rect_of(window_->ok).center());

  // The role lookup must land on the edit control's rectangle.
  SessionResult<GroundHit> edit =
      session_->ground(GroundTarget::role("edit"), DispatchMode::InstantOnly);
  ASSERT_TRUE(edit.ok()) << edit.error().message();
  EXPECT_EQ(edit->rect, rect_of(window_->edit));
}

TEST_F(UiaServerGround, DescriptionThroughSetOfMarksThenRegression) {
  // Replies are used in order: badge 2 for the description, then badge 0 to decline set-of-marks,
  // then a point for regression.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("2")),
                         FakeAction::respond(200, oai_reply("0")),
                         FakeAction::respond(200, oai_reply("{\"x\": 500, \"y\": 500}"))});
  // Only the base URL is set here; no key variable is set in this fixture.
  env_.set("ORVIK_VISION_BASE_URL", server.url("/v1/chat/completions"));
  SessionResult<GroundHit> cancel =
      session_->ground(GroundTarget::description("the cancel button"), DispatchMode::Deliberate);
  ASSERT_TRUE(cancel.ok()) << cancel.error().message();
  EXPECT_EQ(cancel->source, GroundSource::Vlm);
  EXPECT_EQ(cancel->center, rect_of(window_->cancel).center());  // badge 2: OK, then Cancel

  // A point at half of each axis must land at the window's centre, within one pixel of rounding.
  SessionResult<Point> middle = session_->locate_by_description("the middle");
  ASSERT_TRUE(middle.ok()) << middle.error().message();
  const Rect window = rect_of(window_->main);
  EXPECT_NEAR(middle->x, (window.left + window.right) / 2, 1);
  EXPECT_NEAR(middle->y, (window.top + window.bottom) / 2, 1);
  // Two set-of-marks requests and one regression request in all.
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace orvik
