/*
 * Tests the screen operations through the fixture's recording capture_ and manual clock_. capture_
 * logs the options of each encoded capture and each thumbnail grid, and serves scripted
 * thumbnails, PNG bytes, errors or a panic. extract_calls and extract_result cover the model call
 * behind extract_fields. The tests check that options pass through unchanged, how the foreground
 * window and the stop bear on each operation, and how wait_for_idle counts captures against the
 * clock.
 */
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "session/session_test_fixture.hpp"

namespace orvik {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class ScreenOpsTest : public testing_support::SessionFixture {
 protected:
  // Reduces element records to their names, so listings compare as plain string lists.
  static std::vector<std::string> names(const std::vector<uia::ElementRecord>& records) {
    std::vector<std::string> out;
    for (const uia::ElementRecord& r : records) out.push_back(r.name);
    return out;
  }
};

// Both with no sequence and with sequence 3, a fresh session returns sequence 0 with nothing
// added, removed or updated.
TEST_F(ScreenOpsTest, AFreshSessionHasTheDefaultTimeoutAndAnEmptyDelta) {
  EXPECT_EQ(session().timeout_ms(), 5000u);
  for (const std::optional<uint64_t> since :
       {std::optional<uint64_t>(), std::optional<uint64_t>(3)}) {
    SessionResult<MirrorDelta> delta = session().describe_since(since);
    ASSERT_TRUE(delta.ok());
    EXPECT_EQ(delta->seq, 0u);
    EXPECT_TRUE(delta->added.empty() && delta->removed.empty() && delta->updated.empty());
  }
  EXPECT_EQ(session().reflection().max_entries(), 5u);
  EXPECT_TRUE(session().reflection().entries().empty());
}

// With no window given, describe lists every window's elements in window order. A title matches
// without regard to case, and describe_screen_fast lists only the foreground window.
TEST_F(ScreenOpsTest, DescribeListsTheDesktopOrOneWindow) {
  json windows = default_windows();
  windows.push_back({{"hwnd", 200},
                     {"title", "Other"},
                     {"rect", {0, 0, 10, 10}},
                     {"elements", {{{"name", "Go"}, {"role", "button"}, {"rect", {1, 1, 5, 5}}}}}});
  load(windows);
  const std::vector<std::string> dialog{"OK Button", "Save", "Plain", "Search", "Row"};
  std::vector<std::string> all = dialog;
  all.push_back("Go");
  EXPECT_EQ(names(*session().describe(std::nullopt)), all);
  EXPECT_EQ(names(*session().describe("other")), std::vector<std::string>{"Go"});
  EXPECT_EQ(session().describe("Nope").error().message(), "Core error: Process not found: Nope");
  EXPECT_EQ(names(*session().describe_screen_fast()), dialog) << "the foreground window only";

  // Reading the screen is not gated by the emergency stop.
  stopped = true;  // none of them is blocked by the stop
  EXPECT_TRUE(session().describe(std::nullopt).ok());
  EXPECT_TRUE(session().describe_screen_fast().ok());
  EXPECT_TRUE(session().describe_since(std::nullopt).ok());
}

TEST_F(ScreenOpsTest, ExtractFieldsCapturesTheRegionThenAsksTheModel) {
  const std::vector<std::string> none;
  // No fields means an empty object, with neither a capture nor a model call.
  EXPECT_EQ(*session().extract_fields(none, Rect{0, 0, 5, 5}), json::object());
  EXPECT_TRUE(capture_.encoded_calls.empty() && extract_calls.empty());

  const std::vector<std::string> fields{"total", "date"};
  // A given region is captured as is. With no region, the foreground window's rectangle is used,
  // or the whole screen when no window is in the foreground.
  EXPECT_EQ(*session().extract_fields(fields, Rect{1, 2, 3, 4}), (json{{"total", "42"}}));
  EXPECT_EQ(*session().extract_fields(fields, std::nullopt), (json{{"total", "42"}}));
  json windows = default_windows();
  windows[0]["foreground"] = false;
  load(windows);
  stopped = true;
  // The stop does not block extraction either.
  EXPECT_TRUE(session().extract_fields(fields, std::nullopt).ok());

  ASSERT_EQ(capture_.encoded_calls.size(), 3u);
  EXPECT_EQ(capture_.encoded_calls[0].rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(capture_.encoded_calls[1].rect, (Rect{0, 0, 400, 300})) << "the foreground window";
  EXPECT_FALSE(capture_.encoded_calls[2].rect.has_value()) << "the whole screen";
  for (const capture::CaptureOptions& options : capture_.encoded_calls) {
    EXPECT_EQ(options.max_dim, 1024u);
    EXPECT_EQ(options.jpeg_quality, uint8_t{80});
  }
  ASSERT_EQ(extract_calls.size(), 3u);
  EXPECT_EQ(extract_calls[0].fields, fields);
  EXPECT_EQ(extract_calls[0].jpeg, (std::vector<uint8_t>{0xFF, 0xD8}));
}

TEST_F(ScreenOpsTest, ExtractFieldsReportsCaptureAndModelFailures) {
  const std::vector<std::string> fields{"total"};
  extract_result = Err(SessionError::config("no vision provider configured"));
  EXPECT_EQ(session().extract_fields(fields, std::nullopt).error().message(),
            "Configuration error: no vision provider configured");
  // The model is asked only after the capture succeeds, so one capture was made before the
  // configuration error.
  EXPECT_EQ(capture_.encoded_calls.size(), 1u) << "the region is captured first";

  capture_.encoded_result = Err(CoreError::capture_failed("gone"));
  EXPECT_EQ(session().extract_fields(fields, std::nullopt).error(),
            SessionError::from_core(CoreError::capture_failed("gone")));
  // A failed capture stops before the model, so the call count stays at 1.
  EXPECT_EQ(extract_calls.size(), 1u);
}

// Capture bytes and region options pass through unchanged. A capture error is converted with
// from_core, and a panic inside the pooled task comes back as a WorkerPanic error carrying the
// panic text.
TEST_F(ScreenOpsTest, ScreenshotsPassTheCaptureThroughAndReportAPanickedTask) {
  EXPECT_EQ(*session().screenshot(), (capture::Bytes{0x89, 'P', 'N', 'G'}));
  const capture::CaptureOptions options{Rect{0, 0, 50, 60}, 768, 75};
  EXPECT_EQ(*session().screenshot_region(options), (capture::Bytes{0xFF, 0xD8}));
  ASSERT_EQ(capture_.encoded_calls.size(), 1u);
  EXPECT_EQ(capture_.encoded_calls[0].rect, options.rect);
  EXPECT_EQ(capture_.encoded_calls[0].max_dim, options.max_dim);
  EXPECT_EQ(capture_.encoded_calls[0].jpeg_quality, options.jpeg_quality);

  capture_.png = Err(CoreError::capture_failed("no duplication"));
  EXPECT_EQ(session().screenshot().error(),
            SessionError::from_core(CoreError::capture_failed("no duplication")));

  capture_.panic = true;
  for (const SessionResult<capture::Bytes>& failed :
       {session().screenshot(), session().screenshot_region({})}) {
    ASSERT_FALSE(failed.ok());
    ASSERT_TRUE(failed.error().core().has_value());
    EXPECT_EQ(failed.error().core()->kind(), CoreError::Kind::WorkerPanic);
    EXPECT_TRUE(failed.error().message().starts_with("Core error: STA worker panicked: "))
        << failed.error().message();
    EXPECT_NE(failed.error().message().find("capture exploded"), std::string::npos);
  }
}

TEST_F(ScreenOpsTest, CapturesLogUnderTheSpansOfTheirOperation) {
  std::vector<std::string> lines;
  log::SubscriberOptions options;
  options.threshold = log::Level::Debug;
  options.color = false;
  options.sink = [&](std::string_view line) {
    // Drops the text up to the first space of each line, so the expectations start at the level.
    lines.emplace_back(line.substr(line.find(' ') + 1));
  };
  ASSERT_TRUE(log::install(std::move(options)));
  // The warning is raised inside the capture itself, on the pool thread. It must still carry the
  // screenshot_region span and its fields.
  capture_.on_capture = [] { ORVIK_WARN("orvik_core::capture::screen", "captured"); };
  static_cast<void>(session().screenshot_region({Rect{1, -2, 3, 4}, 768, std::nullopt}));
  static_cast<void>(session().screenshot_region({}));
  log::uninstall_for_tests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            " WARN screenshot_region{rect=Some(Rect { left: 1, top: -2, right: 3, bottom: 4 }) "
            "max_dim=Some(768) jpeg_quality=None}: orvik_core::capture::screen: captured\n");
  EXPECT_EQ(lines[1],
            " WARN screenshot_region{rect=None max_dim=None jpeg_quality=None}: "
            "orvik_core::capture::screen: captured\n");
}

// Each case counts captures and checks that the manual clock advanced 16 ms for every capture but
// the last. The single-thumbnail cases serve the same frame to every capture.
TEST_F(ScreenOpsTest, IdleNeedsTwoOrMoreEqualThumbnailsInARow) {
  const struct {
    std::vector<uint8_t> thumbnails;
    uint32_t stable_frames;
    size_t captures;
  } cases[] = {
      {{1}, 3, 3},  // unchanged: idle at the third capture
      {{1}, 0, 2},  // 0, 1 and 2 all need two equal captures
      {{1}, 1, 2}, {{1}, 2, 2}, {{1, 2, 2, 3, 3, 3}, 3, 6},  // the run restarts at every change
  };
  for (const auto& c : cases) {
    capture_.grids.clear();
    capture_.thumbnails = c.thumbnails;
    const Clock::time_point start = clock_.now();
    EXPECT_TRUE(session().wait_for_idle(5000, c.stable_frames).ok());
    EXPECT_EQ(capture_.grids.size(), c.captures);
    EXPECT_EQ(capture_.grids.front(), 8u);
    EXPECT_EQ(clock_.now() - start, milliseconds(16) * (c.captures - 1));
  }
}

TEST_F(ScreenOpsTest, IdleTimesOutBeforeTheNextCapture) {
  // 200 distinct thumbnails never repeat, so the screen is never still within the timeout.
  capture_.thumbnails.resize(200);
  for (size_t i = 0; i < capture_.thumbnails.size(); ++i) capture_.thumbnails[i] = uint8_t(i);
  const std::string timeout = "Core error: STA job exceeded timeout";
  EXPECT_EQ(session().wait_for_idle(100, 3).error().message(), timeout);
  EXPECT_EQ(capture_.grids.size(), 7u) << "at 0, 16, ... 96 ms";
  capture_.grids.clear();
  // With a zero timeout the deadline has already passed, so no thumbnail is taken.
  EXPECT_EQ(session().wait_for_idle(0, 3).error().message(), timeout);
  EXPECT_TRUE(capture_.grids.empty());

  // An empty script makes the first thumbnail fail, and that error is returned instead of a
  // timeout.
  capture_.thumbnails.clear();  // the thumbnail capture fails
  EXPECT_EQ(session().wait_for_idle(100, 3).error(),
            SessionError::from_core(CoreError::capture_failed("no thumbnail scripted")));
}

}  // namespace
}  // namespace orvik
