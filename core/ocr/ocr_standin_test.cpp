/*
 * Tests OCR against the desktop model from core/standin/desktop.hpp. load sets up a 400x300 screen
 * with a uniform fill, a virtual screen reaching 100 pixels left of the primary monitor, and the
 * words the recogniser reports for any image. It then calls reset_process_screen_for_tests before
 * capturing. Each recognition is recorded as an effect holding the image size and first pixel,
 * which shows which capture path ran and which bytes were handed over.
 */
#include <gtest/gtest.h>

#include "core/capture/screen.hpp"
#include "core/ocr/ocr.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::ocr {
namespace {

void load(nlohmann::json words, nlohmann::json screen_extra = nlohmann::json::object()) {
  nlohmann::json screen = {
      {"width", 400}, {"height", 300}, {"fill", {10, 20, 30}}, {"virtual", {-100, 0, 400, 300}}};
  // update overwrites the default keys with any extra ones the test passes.
  screen.update(screen_extra);
  standin::Desktop::instance().load({{"screen", screen}, {"ocr", {{"words", words}}}});
  capture::reset_process_screen_for_tests();
}

nlohmann::json word(const char* text, Rect r) {
  return {{"text", text}, {"rect", {r.left, r.top, r.right, r.bottom}}};
}

TEST(OcrFindText, MatchesOneWordCaseInsensitively) {
  load({word("Cancel", {10, 10, 60, 30}), word("OK", {70, 10, 91, 30}),
        word("Save", {0, 40, 40, 60}), word("As", {45, 40, 60, 60}),
        word("ÉCRAN", {0, 70, 10, 80})});
  struct Case {
    const char* needle;
    std::optional<Point> at;
  };
  for (const Case& c :
       {Case{"ok", Point{80, 20}}, Case{"OK", Point{80, 20}}, Case{"", Point{35, 20}},
        Case{"save as", std::nullopt}, Case{"écr", Point{5, 75}}, Case{"missing", std::nullopt}}) {
    CoreResult<std::optional<Point>> hit = ocr_find_text(c.needle, std::nullopt);
    ASSERT_TRUE(hit) << c.needle;
    EXPECT_EQ(hit.value(), c.at) << c.needle;
  }
  load(nlohmann::json::array());
  // With no words, even the empty needle finds nothing.
  EXPECT_EQ(ocr_find_text("", std::nullopt).value(), std::nullopt);
}

TEST(OcrRegion, PrimaryMonitorRegionsAreCroppedFromTheWholeScreen) {
  load(nlohmann::json::array({word("File", {10, 5, 50, 20})}));
  // The region lies on the primary monitor, so a 200x100 crop is taken and the word is shifted by
  // the crop's corner (100,100).
  CoreResult<std::vector<OcrWord>> words = ocr_region(Rect{100, 100, 300, 200});
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ(words->front().rect, (Rect{110, 105, 150, 120}));
  const std::vector<nlohmann::json> effects = standin::Desktop::instance().effects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["width"], 200);
  EXPECT_EQ(effects[0]["height"], 100);
  // The fill 10,20,30 with alpha 255 arrives with red and blue swapped.
  EXPECT_EQ(effects[0]["bgra0"], nlohmann::json({30, 20, 10, 255}));  // handed over as BGRA
}

TEST(OcrRegion, OtherRegionsGoThroughGdiFromTheClampedCorner) {
  // Duplication is unavailable: only the GDI path can succeed.
  load(nlohmann::json::array({word("Left", {0, 0, 10, 10})}), {{"duplication", "unavailable"}});
  // Left edge -150 is off the primary monitor, so GDI captures from the virtual left -100 to 50,
  // which is 150 pixels wide, and boxes shift by (-100,20).
  CoreResult<std::vector<OcrWord>> words = ocr_region(Rect{-150, 20, 50, 60});
  ASSERT_TRUE(words);
  EXPECT_EQ(words->front().rect, (Rect{-100, 20, -90, 30}));
  EXPECT_EQ(standin::Desktop::instance().effects().at(0)["width"], 150);

  // An inverted rect fails the primary-monitor test and is then rejected by the GDI capture.
  CoreResult<std::vector<OcrWord>> inverted = ocr_region(Rect{50, 10, 40, 20});
  ASSERT_FALSE(inverted);
  EXPECT_EQ(inverted.error().context(), "capture_virtual_rect_gdi: rect outside virtual screen");
  // Without a region there is no GDI path, so the disabled duplication fails the whole call.
  CoreResult<std::vector<OcrWord>> whole = ocr_region(std::nullopt);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().context(), "DuplicateOutput");
}

TEST(OcrRegion, RecogniserFailuresPassThrough) {
  standin::Desktop::instance().load(
      {{"screen", {{"width", 10}, {"height", 10}}}, {"ocr", {{"engine", "missing"}}}});
  capture::reset_process_screen_for_tests();
  // With the engine missing, recognize_bgra fails with code 0, and ocr_find_text passes that error
  // on.
  CoreResult<std::optional<Point>> hit = ocr_find_text("x", std::nullopt);
  ASSERT_FALSE(hit);
  EXPECT_EQ(hit.error().context(), "OcrEngine::TryCreate");
  EXPECT_EQ(hit.error().code(), 0u);
  capture::reset_process_screen_for_tests();
}

TEST(OcrBoxes, EdgesRoundHalfAwayFromZero) {
  // 10.5 rounds to 11 and -0.5 to -1, away from zero; the right edge is 10.5 + 5.0 = 15.5, which
  // rounds to 16.
  EXPECT_EQ(box_from_float(10.5f, -0.5f, 5.0f, 1.0f), (Rect{11, -1, 16, 1}));
  // NaN becomes 0 for every edge it reaches.
  EXPECT_EQ(box_from_float(std::nanf(""), 0.4f, 1.0f, 0.0f), (Rect{0, 0, 0, 0}));
  // Out-of-range edges saturate; in float, -3e10 + 1.0 is still -3e10, so the bottom is INT32_MIN
  // as well.
  EXPECT_EQ(box_from_float(1.0f, -3e10f, 3e10f, 1.0f), (Rect{1, INT32_MIN, INT32_MAX, INT32_MIN}));
}

}  // namespace
}  // namespace orvik::ocr
