/*
 * Tests the pure helpers of the tiers without a desktop. It covers how find_text_bounded maps a
 * timeout, an empty answer, a recogniser error and a thrown exception on a one-worker pool. It
 * also covers set-of-marks filtering, the 50-box cap, detector top-up and mark placement,
 * regression image sizing and the prompt, the shape of point_hit, and how GroundTarget::debug
 * quotes and escapes text for not-found messages.
 */
#include "session/tiers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvik {
namespace {

// A recogniser that never answers until the test lets it go (so the pool can be joined).
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  // Counts the entry before blocking. Only release() can end the wait.
  void wait() {
    ++entered;
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    // open is set under the mutex before the notify, so a waiter cannot check it, miss the change
    // and sleep forever.
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(FindTextBounded, AHungRecogniserIsAbandonedAtTheBound) {
  // One worker, so the hung recogniser holds the pool's only worker.
  runtime::BlockingPool pool(1);
  // Shared, so the abandoned task still owns the gate after find_text_bounded has returned.
  auto gate = std::make_shared<Gate>();
  const auto start = std::chrono::steady_clock::now();
  SessionResult<std::optional<Point>> found = find_text_bounded(
      pool,
      [gate](const std::string&, const std::optional<Rect>&) -> CoreResult<std::optional<Point>> {
        gate->wait();
        return std::optional<Point>(Point{1, 2});
      },
      "Save", std::nullopt, std::chrono::milliseconds(30));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(found.ok());
  // The timeout surfaces as the core job_timeout error.
  EXPECT_EQ(found.error().message(), "Core error: STA job exceeded timeout");
  // Not a timing assertion: a recogniser that is awaited would never let the call return.
  EXPECT_LT(took, std::chrono::seconds(5));
  // Lets the abandoned task finish, so its worker is free when the pool is destroyed at the end of
  // the test.
  gate->release();
}

TEST(FindTextBounded, AnswersErrorsAndFaultsOfTheTask) {
  runtime::BlockingPool pool(1);
  // A 10-second bound, far beyond what these recognisers take, so every case gets the task's own
  // answer.
  const auto run = [&pool](TextRecogniser recognise) {
    return find_text_bounded(pool, std::move(recognise), "ok", Rect{0, 0, 10, 10},
                             std::chrono::seconds(10));
  };
  std::string seen_needle;
  std::optional<Rect> seen_region;
  SessionResult<std::optional<Point>> point =
      run([&](const std::string& needle,
              const std::optional<Rect>& region) -> CoreResult<std::optional<Point>> {
        // Written on the worker and read only after find_text_bounded has returned with this
        // task's answer.
        seen_needle = needle;
        seen_region = region;
        return std::optional<Point>(Point{5, 6});
      });
  ASSERT_TRUE(point.ok());
  EXPECT_EQ(point.value(), (std::optional<Point>(Point{5, 6})));
  EXPECT_EQ(seen_needle, "ok");
  // The needle and region reach the recogniser unchanged.
  EXPECT_EQ(seen_region, (Rect{0, 0, 10, 10}));

  SessionResult<std::optional<Point>> none =
      run([](const std::string&, const std::optional<Rect>&) -> CoreResult<std::optional<Point>> {
        return std::optional<Point>();
      });
  ASSERT_TRUE(none.ok());
  // An empty answer stays a success that holds no point.
  EXPECT_FALSE(none.value().has_value());

  SessionResult<std::optional<Point>> failed =
      run([](const std::string&, const std::optional<Rect>&) -> CoreResult<std::optional<Point>> {
        return Err(CoreError::win32(5, "CoInitializeEx(MTA) for OCR thread"));
      });
  ASSERT_FALSE(failed.ok());
  // The recogniser's error comes back equal to the one it returned.
  EXPECT_EQ(failed.error().core(), CoreError::win32(5, "CoInitializeEx(MTA) for OCR thread"));

  SessionResult<std::optional<Point>> panicked =
      run([](const std::string&, const std::optional<Rect>&) -> CoreResult<std::optional<Point>> {
        throw std::runtime_error("boom");
      });
  ASSERT_FALSE(panicked.ok());
  // A thrown exception becomes the worker_panic error, whose message begins with this prefix.
  EXPECT_TRUE(panicked.error().message().starts_with("Core error: STA worker panicked: "))
      << panicked.error().message();
}

uia::ElementRecord element(std::string name, Rect rect) {
  return {std::move(name), "button", rect, true};
}

TEST(SetOfMarks, ElementsInsideTheWindowWithTwoPixelsOfTolerance) {
  const Rect window{100, 100, 500, 400};
  const std::vector<uia::ElementRecord> elements = {
      element("in", {110, 110, 150, 130}),
      element("two beyond", {98, 98, 502, 402}),
      element("three beyond left", {97, 110, 150, 130}),
      element("three beyond bottom", {110, 110, 150, 403}),
      element("zero width", {120, 120, 120, 130}),
      element("upside down", {120, 130, 140, 120}),
      element("", {200, 200, 210, 210}),
  };
  const SomCandidates som = som_from_elements(elements, window);
  // The expected labels are "in" and "two beyond" (kept within the 2-pixel tolerance) and the
  // nameless element; the boxes three pixels out, the zero-width box and the inverted box are
  // dropped.
  EXPECT_EQ(som.labels, (std::vector<std::string>{"in", "two beyond", ""}));
  EXPECT_EQ(som.boxes.front(), (Rect{110, 110, 150, 130}));
}

TEST(SetOfMarks, AtMostFiftyBoxesAndDetectorBoxesAfterTheElements) {
  const Rect window{0, 0, 1000, 1000};
  std::vector<uia::ElementRecord> sixty;
  // Sixty 5-pixel boxes all inside the window; only the first 50, labelled "0" to "49", are kept.
  for (int32_t i = 0; i < 60; ++i) sixty.push_back(element(std::to_string(i), {i, 0, i + 5, 5}));
  SomCandidates many = som_from_elements(sixty, window);
  ASSERT_EQ(many.boxes.size(), 50u);
  EXPECT_EQ(many.labels.back(), "49");
  // At the cap, topping up adds nothing.
  top_up_som(many, {{1, 1, 2, 2}});
  EXPECT_EQ(many.boxes.size(), 50u);

  SomCandidates few = som_from_elements({element("a", {1, 1, 9, 9})}, window);
  std::vector<Rect> detected(70, Rect{10, 10, 20, 20});
  detected[0] = {30, 30, 40, 40};
  // One element leaves room for 49 of the 70 detector boxes. The first of them, {30, 30, 40, 40},
  // lands at index 1.
  top_up_som(few, detected);
  ASSERT_EQ(few.boxes.size(), 50u);
  EXPECT_EQ(few.labels[0], "a");
  EXPECT_EQ(few.labels[1], "");
  EXPECT_EQ(few.boxes[1], (Rect{30, 30, 40, 40}));

  // With origin (-8, -8), box 0 at left 1 gives x 9 and box 1 at top 30 gives y 38.
  const std::vector<capture::Mark> marks = som_marks(few.boxes, Rect{-8, -8, 1000, 1000});
  ASSERT_EQ(marks.size(), 50u);
  EXPECT_EQ(marks[0].id, 1u);
  EXPECT_EQ(marks[0].x, 9);
  EXPECT_EQ(marks[1].id, 2u);
  EXPECT_EQ(marks[1].y, 38);
}

TEST(Regression, ImageSizeAndPrompt) {
  const struct {
    Rect crop;
    uint32_t w, h, img_w, img_h;
  } cases[] = {
      {{0, 0, 3000, 1000}, 3000, 1000, 1024, 341}, {{0, 0, 1024, 768}, 1024, 768, 1024, 768},
      {{10, 20, 810, 620}, 800, 600, 800, 600},    {{50, 50, 50, 70}, 1, 20, 1, 20},
      {{0, 0, 1, 5000}, 1, 5000, 1, 1024},
  };
  for (const auto& c : cases) {
    const CropMapping m = regression_mapping(c.crop);
    EXPECT_EQ(m.left, c.crop.left);
    EXPECT_EQ(m.top, c.crop.top);
    EXPECT_EQ(m.width, c.w);
    EXPECT_EQ(m.height, c.h);
    // The crop's right edge is printed to show which case failed.
    EXPECT_EQ(m.img_w, c.img_w) << c.crop.right;
    EXPECT_EQ(m.img_h, c.img_h) << c.crop.right;
  }
  EXPECT_EQ(regression_prompt(std::nullopt, "the \"OK\" button"), "the \"OK\" button");
  EXPECT_EQ(regression_prompt(std::string("R"), "d"), "R\n\nTarget: d");
}

TEST(PointHit, IsItsOwnRectangleWithoutAName) {
  const GroundHit hit = point_hit({-5, 300}, kOcrConfidence, GroundSource::Ocr);
  EXPECT_FALSE(hit.name.has_value());
  // A negative coordinate is kept as is; the rectangle is the point on every side.
  EXPECT_EQ(hit.rect, (Rect{-5, 300, -5, 300}));
  EXPECT_EQ(hit.center, (Point{-5, 300}));
  EXPECT_EQ(hit.confidence, 0.7f);
}

TEST(GroundTargetDebug, EveryKindQuotedAndEscapedAsInNotFoundMessages) {
  const std::pair<GroundTarget, std::string> cases[] = {
      {GroundTarget::name("OK"), R"(Name("OK"))"},
      {GroundTarget::role("button"), R"(Role("button"))"},
      {GroundTarget::description("say \"hi\" \\ now"), R"(Description("say \"hi\" \\ now"))"},
      {GroundTarget::text_target(std::string("a\tb\r\n\0c\x1b", 8)),
       R"(Text("a\tb\r\n\0c\u{1b}"))"},
      {GroundTarget::name(""), R"(Name(""))"},
      {GroundTarget::coords(-5, 300), "Coords(-5, 300)"},
  };
  for (const auto& [target, debug] : cases) {
    EXPECT_EQ(target.debug(), debug);
    // A not-found error's message is the prefix followed by the target's debug text, exactly.
    EXPECT_EQ(SessionError::element_not_found(target.debug()).message(),
              "Element not found: " + debug);
  }
}

}  // namespace
}  // namespace orvik
