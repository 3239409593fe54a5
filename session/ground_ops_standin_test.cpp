// Session::ground over the stand-in desktop and the fake vision server: every tier for real.
#include <gtest/gtest.h>

#include <future>

#include "core/log.hpp"
#include "core/runtime/blocking_pool.hpp"
#include "core/standin/desktop.hpp"
#include "session/session.hpp"
#include "session/vision_test_env.hpp"
#include "tests/support/fake_http_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/vision_replies.hpp"

namespace orvik {
namespace {

using nlohmann::json;
using test::FakeAction;
using test::FakeHttpServer;
using test::oai_reply;

// Given to the environment as the API key. lines_with checks that it never appears in any captured
// log line.
constexpr const char* kKey = "sk-ground-secret";

// A 1920x1080 screen with one foreground window; `elements` are its UI Automation elements.
json fixture(json window_rect, json elements) {
  // Two filled rectangles sit on the screen: the blue one spans x 300..420 and the red one
  // 500..620. The single window (handle 7) is foreground, and OCR knows one word, "Total:", whose
  // rectangle is relative to that window.
  return {{"screen",
           {{"width", 1920},
            {"height", 1080},
            {"fill", {230, 230, 230}},
            {"rects",
             {{{"rect", {300, 300, 420, 340}}, {"rgba", {20, 20, 160, 255}}},
              {{"rect", {500, 300, 620, 340}}, {"rgba", {160, 20, 20, 255}}}}}}},
          {"windows",
           {{{"hwnd", 7},
             {"title", "Editor Pad - notes"},
             {"foreground", true},
             {"rect", window_rect},
             {"elements", elements}}}},
          {"ocr", {{"words", {{{"text", "Total:"}, {"rect", {40, 60, 100, 80}}}}}}}};
}

// Centres are Save (140,125) and Close (230,125), the points the assertions expect.
json two_buttons() {
  return {{{"name", "Save"}, {"role", "button"}, {"rect", {110, 110, 170, 140}}},
          {{"name", "Close"}, {"role", "button"}, {"rect", {200, 110, 260, 140}}}};
}

class GroundOpsTest : public testing::Test {
 protected:
  void load(json desktop) { standin::Desktop::instance().load(std::move(desktop)); }

  // A failed create is reported as a test failure and yields nullptr, so the following dereference
  // ends that test.
  std::unique_ptr<Session> session() {
    SessionResult<std::unique_ptr<Session>> created = Session::create();
    EXPECT_TRUE(created.ok());
    return created.ok() ? std::move(created).value() : nullptr;
  }

  // Sends vision requests to the local server's chat completions path, with the test key as
  // credentials.
  void use_server(const FakeHttpServer& server) {
    env_.set("ORVIK_VISION_BASE_URL", server.url("/v1/chat/completions"));
    env_.set("OPENAI_API_KEY", kKey);
  }

  // Counts the captured lines containing text. While scanning, it also fails the test if any line
  // contains the key.
  size_t lines_with(std::string_view text) {
    size_t n = 0;
    for (const std::string& line : logs_.lines()) {
      EXPECT_EQ(line.find(kKey), std::string::npos) << line;
      n += line.find(text) != std::string::npos;
    }
    return n;
  }

  test::ScopedEnv env_;
  // Captures Info and above, so WARN lines from the tiers are visible to lines_with.
  test::LogCapture logs_{log::Level::Info};
};

TEST_F(GroundOpsTest, CoordinatesAreAnsweredWithoutAnyTier) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  std::unique_ptr<Session> s = session();
  // The three modes must leave this sequence and the ground counter untouched, because coordinates
  // never reach the engine.
  const uint64_t seq = s->mirror().seq();
  for (DispatchMode mode :
       {DispatchMode::Instant, DispatchMode::Deliberate, DispatchMode::InstantOnly}) {
    SessionResult<GroundHit> hit = s->ground(GroundTarget::coords(-5, 300), mode);
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(*hit,
              (GroundHit{std::nullopt, {-5, 300, -5, 300}, {-5, 300}, 1.0f, GroundSource::Cache}));
  }
  EXPECT_EQ(s->mirror().seq(), seq);
  EXPECT_EQ(s->ground_stats().grounds, 0u);
}

TEST_F(GroundOpsTest, LocalTiersAndTheMirrorBumpOnHitAndMiss) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  std::unique_ptr<Session> s = session();
  const uint64_t seq = s->mirror().seq();

  // The name match ignores case: "save" finds the element named "Save" through the tree.
  SessionResult<GroundHit> uia = s->ground(GroundTarget::name("save"), DispatchMode::InstantOnly);
  ASSERT_TRUE(uia.ok()) << uia.error().message();
  EXPECT_EQ(uia->source, GroundSource::Uia);
  EXPECT_EQ(uia->name, "Save");
  EXPECT_EQ(uia->center, (Point{140, 125}));

  // The cache key is the target as written, so the first "SAVE" misses the cache. The second finds
  // it, and the reported name is the target's text, "SAVE", not the element's.
  SessionResult<GroundHit> cached = s->ground(GroundTarget::name("SAVE"), DispatchMode::Instant);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->source, GroundSource::Uia);  // a different key: "SAVE" was never stored
  cached = s->ground(GroundTarget::name("SAVE"), DispatchMode::Instant);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->source, GroundSource::Cache);
  EXPECT_EQ(cached->name, "SAVE");

  // The first button in the window's element list is Save, so a role lookup for "button" answers
  // with it.
  SessionResult<GroundHit> role = s->ground(GroundTarget::role("button"), DispatchMode::Instant);
  ASSERT_TRUE(role.ok());
  EXPECT_EQ(role->name, "Save");

  // Text only the recogniser sees: the word's centre in the window, as a point.
  SessionResult<GroundHit> ocr =
      s->ground(GroundTarget::text_target("total"), DispatchMode::Instant);
  ASSERT_TRUE(ocr.ok()) << ocr.error().message();
  EXPECT_EQ(ocr->source, GroundSource::Ocr);
  // The word's centre (70,70) plus the window's origin (100,100) gives (170,170), returned as a
  // zero-size rectangle.
  EXPECT_EQ(ocr->rect, (Rect{170, 170, 170, 170}));
  EXPECT_FALSE(ocr->name.has_value());
  EXPECT_EQ(ocr->confidence, 0.7f);

  // InstantOnly never escalates, so a description, which no local tier resolves, is a miss. The
  // message shows the target's debug form with quote, backslash and newline escaped.
  SessionResult<GroundHit> missing =
      s->ground(GroundTarget::description("a \"quoted\"\\ thing\n"), DispatchMode::InstantOnly);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Element not found: Description(\"a \\\"quoted\\\"\\\\ thing\\n\")");
  EXPECT_FALSE(missing.error().screenshot().has_value());
  EXPECT_EQ(lines_with("escalating to VLM"), 0u);

  // Six tiered grounds: uia, the two "SAVE" lookups, role, ocr and the miss. Each bumps the mirror
  // and the counter once, and only the second "SAVE" hit the cache.
  EXPECT_EQ(s->mirror().seq(), seq + 6);
  EXPECT_EQ(s->ground_stats().grounds, 6u);
  EXPECT_EQ(s->ground_stats().misses, 1u);
  EXPECT_EQ(s->ground_stats().tiers.at("cache").hits, 1u);
}

TEST_F(GroundOpsTest, InstantMissEscalatesAndAHiddenVisionFailureIsLogged) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  std::unique_ptr<Session> s = session();
  // No provider configured: the vision tier fails, which the cascade reports as a miss.
  SessionResult<GroundHit> role = s->ground(GroundTarget::role("slider"), DispatchMode::Instant);
  ASSERT_FALSE(role.ok());
  EXPECT_EQ(role.error().message(), "Element not found: Role(\"slider\")");
  // Instant mode logs the escalation once the local tiers miss.
  EXPECT_EQ(lines_with("instant local miss; escalating to VLM target=Role(\"slider\")"), 1u);
  EXPECT_EQ(lines_with("VlmTier locate failed"), 0u);  // roles are skipped

  SessionResult<GroundHit> text =
      s->ground(GroundTarget::text_target("nowhere"), DispatchMode::Deliberate);
  ASSERT_FALSE(text.ok());
  // Still one line: the Deliberate call adds no escalation line.
  EXPECT_EQ(lines_with("escalating to VLM"), 1u);
  // With no provider configured, the vision tier's configuration error is logged and folded into a
  // miss.
  EXPECT_EQ(lines_with("VlmTier locate failed (treated as Miss) error=Configuration error: "), 1u);
}

TEST_F(GroundOpsTest, ARecognitionFailureIsALoggedMissAndTheCascadeGoesOn) {
  json desktop = fixture({100, 100, 900, 700}, two_buttons());
  // An unknown engine makes recognition itself fail, which the OCR tier logs as a warning inside
  // the ground span.
  desktop["ocr"]["engine"] = "missing";
  load(desktop);
  std::unique_ptr<Session> s = session();
  SessionResult<GroundHit> text =
      s->ground(GroundTarget::text_target("Total"), DispatchMode::InstantOnly);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "Element not found: Text(\"Total\")");
  // The expected line includes the span's target and mode fields ahead of the tier's log target.
  EXPECT_EQ(
      lines_with("WARN ground{target=Text(\"Total\") mode=InstantOnly}: orvik_session::tiers: "
                 "OcrTier locate failed (treated as Miss) error=Core error: "),
      1u);
  // A name is still found by the tree.
  EXPECT_TRUE(s->ground(GroundTarget::name("Save"), DispatchMode::InstantOnly).ok());
}

TEST_F(GroundOpsTest, AHungRecognitionIsAbandonedAndTheVisionTierRunsOnTheOtherWorker) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  FakeHttpServer server({FakeAction::respond(200, oai_reply("2"))});
  use_server(server);
  // With two workers, one is held by the hung recognition while the vision request runs on the
  // other.
  runtime::BlockingPool pool(2);  // the smallest pool the process starts
  // Destroying the promise without a value makes the shared future ready, so the blocked job
  // returns and the pool can join it.
  std::promise<void> release;     // destroyed before the pool, so its workers can be joined
  SessionPlatform platform = process_session_platform();
  platform.pool = [&pool]() -> runtime::BlockingPool& { return pool; };
  // Answers only long after the test would have ended; awaited, its word would win.
  platform.find_text = [released = release.get_future().share()](
                           const std::string&,
                           const std::optional<Rect>&) -> CoreResult<std::optional<Point>> {
    // Returns once the promise is destroyed at the end of the test, at the latest after ten
    // seconds.
    released.wait_for(std::chrono::seconds(10));
    return std::optional<Point>(Point{1, 1});
  };
  // After 50 ms the OCR tier gets the timeout error. That counts as a miss, so Instant mode
  // escalates to the vision tier, whose badge 2 is Close at (230,125).
  platform.find_text_bound = std::chrono::milliseconds(50);
  // Built directly rather than through create so that the custom pool and find_text are used.
  Session s(std::move(platform), std::move(uia::create_automation()).value());

  SessionResult<GroundHit> hit =
      s.ground(GroundTarget::text_target("Total"), DispatchMode::Instant);
  ASSERT_TRUE(hit.ok()) << hit.error().message();
  EXPECT_EQ(hit->source, GroundSource::Vlm);
  EXPECT_EQ(hit->center, (Point{230, 125}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(lines_with("OcrTier locate failed (treated as Miss) error=Core error: STA job "
                       "exceeded timeout"),
            1u);
  EXPECT_EQ(lines_with("instant local miss; escalating to VLM"), 1u);
}

TEST_F(GroundOpsTest, TheDetectorTopsUpThreeElementsButNotFour) {
  json elements = two_buttons();
  elements.push_back({{"name", "Open"}, {"role", "button"}, {"rect", {110, 200, 170, 230}}});
  elements.push_back({{"name", "Help"}, {"role", "button"}, {"rect", {200, 200, 260, 230}}});
  // With three elements, detector boxes are appended after the element boxes. With four, none are,
  // and the prompt offers exactly four badges. Badge 1 is Save in both runs.
  for (const size_t count : {3u, 4u}) {
    SCOPED_TRACE(count);
    json some = json::array();
    for (size_t i = 0; i < count; ++i) some.push_back(elements[i]);
    load(fixture({100, 100, 900, 700}, some));
    // Each round gets a fresh server and session, so the request counts do not carry over.
    FakeHttpServer server({FakeAction::respond(200, oai_reply("1"))});
    use_server(server);
    SessionResult<Point> point = session()->locate_by_description("the save button");
    ASSERT_TRUE(point.ok()) << point.error().message();
    EXPECT_EQ(*point, (Point{140, 125}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Detector boxes follow the elements, without a label.
    const bool topped_up = requests[0].body.find("(no label)") != std::string::npos;
    EXPECT_EQ(topped_up, count == 3) << requests[0].body;
    EXPECT_EQ(requests[0].body.find("badges (1..4)") != std::string::npos, count == 4);
  }
}

TEST_F(GroundOpsTest, WithoutAForegroundWindowBothStepsWarnAndNothingIsSent) {
  json desktop = fixture({100, 100, 900, 700}, two_buttons());
  // With no window in the foreground, both vision steps fail before building a request.
  desktop["windows"][0]["foreground"] = false;
  load(desktop);
  // Either answer would make a hit; the server stops waiting for them after half a second.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("1")),
                         FakeAction::respond(200, oai_reply("{\"x\": 5, \"y\": 5}"))},
                        std::chrono::milliseconds(500));
  use_server(server);
  std::unique_ptr<Session> s = session();
  SessionResult<GroundHit> hit =
      s->ground(GroundTarget::description("the save button"), DispatchMode::Deliberate);
  ASSERT_FALSE(hit.ok());
  EXPECT_EQ(hit.error().message(), "Element not found: Description(\"the save button\")");
  // The set-of-marks error is logged by locate_by_description, and the regression error then
  // reaches the vision tier's log as a miss.
  EXPECT_EQ(lines_with("set-of-marks grounding failed; falling back to coordinate regression "
                       "error=Vision error: no foreground window for vision crop\n"),
            1u);
  EXPECT_EQ(lines_with("VlmTier locate failed (treated as Miss) error=Vision error: no "
                       "foreground window for vision crop\n"),
            1u);
  EXPECT_TRUE(server.requests().empty());
  // Both errors return before the reflection is recorded, so it stays empty.
  EXPECT_TRUE(s->reflection().entries().empty());
}

TEST_F(GroundOpsTest, DescriptionThroughSetOfMarks) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  FakeHttpServer server({FakeAction::respond(200, oai_reply("2"))});
  use_server(server);
  std::unique_ptr<Session> s = session();
  SessionResult<GroundHit> hit =
      s->ground(GroundTarget::description("the close button"), DispatchMode::Deliberate);
  ASSERT_TRUE(hit.ok()) << hit.error().message();
  // A vision hit carries no name, a zero-size rectangle at the point and confidence 0.6.
  EXPECT_EQ(*hit,
            (GroundHit{std::nullopt, {230, 125, 230, 125}, {230, 125}, 0.6f, GroundSource::Vlm}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The prompt lists each badge with its element name, here badge 2 as Close, with quotes escaped
  // inside the JSON body.
  EXPECT_NE(requests[0].body.find("2=\\\"Close\\\""), std::string::npos) << requests[0].body;
  ASSERT_EQ(s->reflection().entries().size(), 1u);
  EXPECT_EQ(s->reflection().entries()[0].attempt, "som 'the close button' -> (230,125)");
}

TEST_F(GroundOpsTest, BadgeRefusedThenRegressionAndReflectionInTheNextLocate) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  // The replies are used in order: the first call gets badge 0 (refused) and then not found, the
  // second gets badge 7 (out of range) and then a point.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("0")),
                         FakeAction::respond(200, oai_reply("{\"found\": false}")),
                         FakeAction::respond(200, oai_reply("7")),
                         FakeAction::respond(200, oai_reply("{\"x\": 500, \"y\": 250}"))});
  use_server(server);
  std::unique_ptr<Session> s = session();
  SessionResult<Point> first = s->locate_by_description("the blue box");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "Element not found: description=the blue box");
  SessionResult<Point> second = s->locate_by_description("the red box");
  ASSERT_TRUE(second.ok()) << second.error().message();
  // 800x600 window, sent unscaled: thousandths of it from the window's corner.
  EXPECT_EQ(*second, (Point{500, 250}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string header = "[Reflection - previous failed attempts, do not repeat]:";
  // The first regression runs with an empty reflection, so its prompt has no header.
  EXPECT_EQ(requests[1].body.find(header), std::string::npos);
  EXPECT_EQ(requests[2].body.find(header), std::string::npos);  // set-of-marks never carries it
  // The second regression's prompt lists the earlier failure just before the new target.
  EXPECT_NE(requests[3].body.find(header + "\\n- locate 'the blue box' \xe2\x86\x92 not found"
                                           "\\n\\nTarget: the red box"),
            std::string::npos)
      << requests[3].body;
  ASSERT_EQ(s->reflection().entries().size(), 2u);
  EXPECT_EQ(s->reflection().entries()[1].attempt, "locate 'the red box' -> (500,250)");
  // Refused and out-of-range badges are not errors, so no fallback warning is logged.
  EXPECT_EQ(lines_with("set-of-marks grounding failed"), 0u);
}

TEST_F(GroundOpsTest, RegressionMapsFromTheCapturedPartOfAWindowBeyondTheScreen) {
  // A maximised window: its rectangle reaches 8 pixels beyond every edge of the screen. The
  // image shows the screen from (0, 0); a point a tenth into it is a tenth into the screen.
  load(fixture({-8, -8, 1928, 1088}, json::array()));
  // Badge 0 declines every candidate, so regression supplies the answer.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("0")),
                         FakeAction::respond(200, oai_reply("{\"x\": 100, \"y\": 100}"))});
  use_server(server);
  std::unique_ptr<Session> s = session();
  SessionResult<Point> point = s->locate_by_description("anything");
  EXPECT_EQ(server.requests().size(), 2u);  // detector boxes only, no badge chosen
  ASSERT_TRUE(point.ok()) << point.error().message();
  // Image 1024x576 of the 1920x1080 screen: (102, 58) scaled by 1.875.
  EXPECT_EQ(*point, (Point{191, 109}));
}

TEST_F(GroundOpsTest, SetOfMarksFailureFallsBackWithAWarningAndTransportErrorsAreNotRecorded) {
  load(fixture({100, 100, 900, 700}, two_buttons()));
  // Every scripted reply is an HTTP error, so set-of-marks fails with a warning and regression
  // fails as well.
  FakeHttpServer server({FakeAction::respond(500, "down"), FakeAction::respond(500, "down"),
                         FakeAction::respond(401, "no")});
  use_server(server);
  std::unique_ptr<Session> s = session();
  SessionResult<Point> point = s->locate_by_description("x");
  ASSERT_FALSE(point.ok());
  // The error surfaces as a vision error, and its text must not contain the key.
  EXPECT_TRUE(point.error().message().starts_with("Vision error: ")) << point.error().message();
  EXPECT_EQ(point.error().message().find(kKey), std::string::npos);
  EXPECT_EQ(lines_with("set-of-marks grounding failed; falling back to coordinate regression"), 1u);
  // Transport errors return before any reflection entry is written.
  EXPECT_TRUE(s->reflection().entries().empty());
}

}  // namespace
}  // namespace orvik
