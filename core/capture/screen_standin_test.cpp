#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>

#include "core/capture/capture.hpp"
#include "core/capture/idle.hpp"
#include "core/capture/marks.hpp"
#include "core/capture/screen.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::capture {
namespace {

// GDI reads the stand-in screen: 4 x 2 pixels of (10, 20, 30).
void load_gdi_screen() {
  standin::Desktop::instance().load(
      {{"screen", {{"width", 4}, {"height", 2}, {"fill", {10, 20, 30}}}}});
}

Frame solid(size_t w, size_t h, uint8_t r, uint8_t alpha = 255) {
  Frame f{std::vector<uint8_t>(w * h * 4, 0), w, h};
  for (size_t i = 0; i < w * h; ++i) {
    f.rgba[i * 4] = r;
    f.rgba[i * 4 + 3] = alpha;
  }
  return f;
}

// A duplication whose AcquireNextFrame outcomes and frames are scripted.
struct Script {
  std::deque<uint32_t> acquire;             // 0 = a frame is held
  std::deque<Frame> frames;                 // read by read_held_frame
  std::deque<uint32_t> duplicate_failures;  // 0 = DuplicateOutput succeeds
  int duplications = 0;
  int acquisitions = 0;
};

class FakeDuplication final : public DuplicationDevice {
 public:
  explicit FakeDuplication(Script& script) : script_(script) {}
  CoreResult<void> duplicate_output() override {
    ++script_.duplications;
    uint32_t failure = 0;
    if (!script_.duplicate_failures.empty()) {
      failure = script_.duplicate_failures.front();
      script_.duplicate_failures.pop_front();
    }
    if (failure != 0) return Err(CoreError::win32(failure, "DuplicateOutput"));
    return {};
  }
  uint32_t acquire_next_frame(uint32_t timeout_ms) override {
    EXPECT_EQ(timeout_ms, 50u);
    ++script_.acquisitions;
    uint32_t hr = 0;
    if (!script_.acquire.empty()) {
      hr = script_.acquire.front();
      script_.acquire.pop_front();
    }
    return hr;
  }
  CoreResult<Frame> read_held_frame() override {
    if (script_.frames.empty()) return Err(CoreError::win32(0x80070005, "Map"));
    Frame f = std::move(script_.frames.front());
    script_.frames.pop_front();
    return f;
  }

 private:
  Script& script_;
};

DxgiState state_for(Script& script) {
  return DxgiState(std::make_unique<FakeDuplication>(script));
}

void expect_win32(const CoreError& e, uint32_t code, std::string_view context) {
  EXPECT_EQ(e.kind(), CoreError::Kind::Win32);
  EXPECT_EQ(e.code(), code);
  EXPECT_EQ(e.context(), context);
}

TEST(DxgiState, StaticScreenIsAnsweredFromTheCachedFrame) {
  Script script;
  script.acquire = {0, kWaitTimeout, kWaitTimeout};
  script.frames = {solid(2, 2, 7)};
  DxgiState state = state_for(script);
  CoreResult<Frame> first = state.acquire_frame(true);
  ASSERT_TRUE(first);
  EXPECT_EQ(script.duplications, 1);
  for (int i = 0; i < 2; ++i) {
    CoreResult<Frame> again = state.acquire_frame(true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), first.value());
  }
  EXPECT_EQ(script.duplications, 1);  // the duplication is kept
}

TEST(DxgiState, TimeoutWithoutCachedFrameFails) {
  Script script;
  script.acquire = {kWaitTimeout};
  DxgiState state = state_for(script);
  CoreResult<Frame> frame = state.acquire_frame(true);
  ASSERT_FALSE(frame);
  expect_win32(frame.error(), 0x887A0027, "AcquireNextFrame timeout, no cached frame");
}

TEST(DxgiState, LostDuplicationIsRenewedOncePerCapture) {
  for (uint32_t lost : {kAccessLost, kAccessDenied, kInvalidCall}) {
    SCOPED_TRACE(lost);
    Script script;
    script.acquire = {lost, 0, lost, lost};
    script.frames = {solid(1, 1, 9)};
    DxgiState state = state_for(script);
    CoreResult<Frame> renewed = state.acquire_frame(true);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(script.duplications, 2);
    CoreResult<Frame> twice = state.acquire_frame(true);
    ASSERT_FALSE(twice);
    expect_win32(twice.error(), lost, "AcquireNextFrame");
    EXPECT_EQ(script.duplications, 3);
    EXPECT_EQ(state.cached_frame(), renewed.value());  // kept across the failure
  }
}

TEST(DxgiState, FailuresPassThroughAndAFailedRenewalIsRetriedNextTime) {
  Script script;
  script.acquire = {0x80004005, kAccessLost, 0};
  script.duplicate_failures = {0, 0x80070005};
  script.frames = {solid(1, 1, 3)};
  DxgiState state = state_for(script);
  CoreResult<Frame> other = state.acquire_frame(true);
  ASSERT_FALSE(other);
  expect_win32(other.error(), 0x80004005, "AcquireNextFrame");
  CoreResult<Frame> renewal = state.acquire_frame(true);
  ASSERT_FALSE(renewal);
  expect_win32(renewal.error(), 0x80070005, "DuplicateOutput");
  EXPECT_FALSE(state.has_duplication());
  ASSERT_TRUE(state.acquire_frame(true));  // makes a new duplication
  EXPECT_EQ(script.duplications, 3);
  // A failing read (after a held frame) is returned unchanged.
  CoreResult<Frame> read = state.acquire_frame(true);
  ASSERT_FALSE(read);
  expect_win32(read.error(), 0x80070005, "Map");
}

TEST(BlackTest, SamplesAbout256PixelsAndIgnoresAlpha) {
  EXPECT_FALSE(is_all_black(Frame{}));
  EXPECT_TRUE(is_all_black(solid(32, 32, 0, 17)));
  // 32 x 32 pixels: 4096 bytes, step 4 pixels, so pixel 4 is sampled and pixel 5 is not.
  Frame sampled = solid(32, 32, 0);
  sampled.rgba[4 * 4 + 2] = 1;
  EXPECT_FALSE(is_all_black(sampled));
  Frame unsampled = solid(32, 32, 0);
  unsampled.rgba[5 * 4 + 1] = 200;
  EXPECT_TRUE(is_all_black(unsampled));
  // A tiny frame is sampled pixel by pixel.
  Frame tiny = solid(3, 1, 0);
  tiny.rgba[2 * 4] = 1;
  EXPECT_FALSE(is_all_black(tiny));
}

TEST(CaptureDxgiOrGdi, BlackFrameSwitchesToGdiUntilTheHundredthCapture) {
  load_gdi_screen();
  const Frame gdi = solid(4, 2, 10);
  Script script;
  DxgiState state = state_for(script);
  GdiOnlySwitch gdi_only;

  script.frames = {solid(8, 8, 0)};
  CoreResult<Frame> fallback = capture_dxgi_or_gdi(state, gdi_only);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->width, 4u);
  EXPECT_EQ(fallback->rgba[1], 20);  // GDI pixels
  EXPECT_TRUE(gdi_only.sticky);

  for (int n = 1; n < 100; ++n) ASSERT_TRUE(capture_dxgi_or_gdi(state, gdi_only));
  EXPECT_EQ(script.acquisitions, 1);
  EXPECT_EQ(gdi_only.gdi_captures, 99u);

  // The 100th re-probes; still black sets the flag again.
  script.frames = {solid(8, 8, 0)};
  ASSERT_TRUE(capture_dxgi_or_gdi(state, gdi_only));
  EXPECT_EQ(script.acquisitions, 2);
  EXPECT_TRUE(gdi_only.sticky);

  // The 200th re-probes again; a visible frame clears the flag for good.
  for (int n = 101; n < 200; ++n) ASSERT_TRUE(capture_dxgi_or_gdi(state, gdi_only));
  script.frames = {solid(8, 8, 99), solid(8, 8, 98)};
  CoreResult<Frame> probed = capture_dxgi_or_gdi(state, gdi_only);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->width, 8u);
  EXPECT_FALSE(gdi_only.sticky);
  EXPECT_EQ(gdi_only.gdi_captures, 200u);
  ASSERT_TRUE(capture_dxgi_or_gdi(state, gdi_only));
  EXPECT_EQ(script.acquisitions, 4);
}

TEST(CaptureDxgiOrGdi, DuplicationErrorsHaveNoGdiFallback) {
  load_gdi_screen();
  Script script;
  script.duplicate_failures = {0x80004001};
  DxgiState state = state_for(script);
  GdiOnlySwitch gdi_only;
  CoreResult<Frame> frame = capture_dxgi_or_gdi(state, gdi_only);
  ASSERT_FALSE(frame);
  expect_win32(frame.error(), 0x80004001, "DuplicateOutput");
  EXPECT_FALSE(gdi_only.sticky);
}

TEST(GdiCapture, RectanglesAreClampedToTheVirtualScreen) {
  standin::Desktop::instance().load(
      {{"screen",
        {{"width", 100},
         {"height", 50},
         {"fill", {1, 2, 3}},
         {"rects", {{{"rect", {90, 40, 100, 50}}, {"rgba", {200, 100, 50, 255}}}}},
         {"virtual", {-20, 0, 100, 50}}}}});
  CoreResult<Frame> corner = capture_virtual_rect_gdi({90, 40, 500, 500});
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->width, 10u);
  EXPECT_EQ(corner->height, 10u);
  EXPECT_EQ((std::vector<uint8_t>(corner->rgba.begin(), corner->rgba.begin() + 4)),
            (std::vector<uint8_t>{200, 100, 50, 255}));
  // Left of the primary monitor: pixel (0, 0) is the clamped corner (-20, 0).
  CoreResult<Frame> left = capture_virtual_rect_gdi({-1000, 10, 5, 12});
  ASSERT_TRUE(left);
  EXPECT_EQ(left->width, 25u);
  EXPECT_EQ(left->height, 2u);

  for (const Rect& outside : {Rect{100, 0, 200, 50}, Rect{50, 10, 50, 20}, Rect{60, 10, 40, 20},
                              Rect{INT32_MIN, INT32_MIN, INT32_MIN + 1, 0}}) {
    CoreResult<Frame> none = capture_virtual_rect_gdi(outside);
    ASSERT_FALSE(none);
    expect_win32(none.error(), 0, "capture_virtual_rect_gdi: rect outside virtual screen");
  }
  for (auto [w, h] : {std::pair<size_t, size_t>{0, 5}, {5, 0}}) {
    CoreResult<Frame> empty = capture_rect_gdi(0, 0, w, h);
    ASSERT_FALSE(empty);
    expect_win32(empty.error(), 0, "capture_rect_gdi: zero-sized rect");
  }
}

TEST(GdiCapture, NoScreenMetricsFails) {
  standin::Desktop::instance().load(nlohmann::json::object());
  CoreResult<Frame> frame = capture_screen_gdi();
  ASSERT_FALSE(frame);
  expect_win32(frame.error(), 0, "GDI GetSystemMetrics returned 0");
}

TEST(BgraToRgba, SwapsChannelsHonoursStrideAndRejectsShortSources) {
  // Two rows of one pixel, stride 8 (4 bytes of padding), the last row without padding.
  const std::vector<uint8_t> bgra = {1, 2, 3, 0, 9, 9, 9, 9, 4, 5, 6, 7};
  CoreResult<std::vector<uint8_t>> rgba = bgra_to_rgba(bgra, 1, 2, 8);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba.value(), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  for (auto [size, w, h, stride] : {std::tuple<size_t, size_t, size_t, size_t>{11, 1, 2, 8},
                                    {3, 1, 1, 4},
                                    {12, 2, 2, 8},
                                    {16, SIZE_MAX / 2, 2, 4}}) {
    CoreResult<std::vector<uint8_t>> short_source =
        bgra_to_rgba(std::span(bgra.data(), std::min(size, bgra.size())), w, h, stride);
    ASSERT_FALSE(short_source);
    expect_win32(short_source.error(), 0, "bgra_to_rgba: source too short");
  }
  EXPECT_TRUE(bgra_to_rgba({}, 0, 0, 0));
}

// The whole-screen entry points against the stand-in's duplication modes.
TEST(WholeScreen, LazyBuildFailureLeavesTheSlotEmpty) {
  reset_process_screen_for_tests();
  standin::Desktop::instance().load(
      {{"screen", {{"width", 4}, {"height", 2}, {"duplication", "no_device"}}}});
  CoreResult<Frame> none = capture_frame();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().context(), "D3D11CreateDevice");
  EXPECT_FALSE(process_screen().state.has_value());
  // Region captures still work through GDI.
  EXPECT_TRUE(capture_region(Rect{0, 0, 2, 2}));

  standin::Desktop::instance().load(
      {{"screen", {{"width", 4}, {"height", 2}, {"duplication", "unavailable"}}}});
  CoreResult<Bytes> png = capture_screen_png();
  ASSERT_FALSE(png);
  expect_win32(png.error(), 0x80004001, "DuplicateOutput");

  standin::Desktop::instance().load(
      {{"screen", {{"width", 4}, {"height", 2}, {"fill", {5, 6, 7}}}}});
  CoreResult<Frame> frame = capture_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->rgba.size(), 4u * 2 * 4);
  EXPECT_EQ(frame->rgba[0], 5);
  EXPECT_EQ(frame->rgba[2], 7);
  // An unchanged screen gives equal thumbnails, hence equal fingerprints.
  CoreResult<std::vector<uint8_t>> first = capture_thumbnail(8);
  CoreResult<std::vector<uint8_t>> second = capture_thumbnail(8);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->at(0), 5);
  EXPECT_EQ(frame_fingerprint(first.value()), frame_fingerprint(second.value()));
  reset_process_screen_for_tests();
}

TEST(WholeScreen, RegionCapturesDoNotWaitForTheLock) {
  reset_process_screen_for_tests();
  load_gdi_screen();
  std::unique_lock held(process_screen().mutex);  // a whole-screen capture in progress
  std::future<bool> regions = std::async(std::launch::async, [] {
    const Rect r{0, 0, 2, 2};
    const std::vector<Mark> marks = {{1, 0, 0}};
    return static_cast<bool>(capture_region(r)) &&
           static_cast<bool>(capture_encoded({r, std::nullopt, 80})) &&
           static_cast<bool>(capture_marked_jpeg(r, marks, 0, 82));
  });
  // Only a region path that took the lock would still be waiting here.
  const bool finished = regions.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  held.unlock();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(regions.get());
}

}  // namespace
}  // namespace orvik::capture
