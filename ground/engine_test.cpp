/*
 * Drives the grounding cascade with four scripted stub tiers, which record each call in a shared
 * list, and a log subscriber that captures lines. Each test builds a fresh engine through
 * engine_with, calls locate under a dispatch mode, and checks the result, the call order, the
 * captured warnings or the stats. The fixture installs the log before each test and removes it
 * afterwards, so captured lines never cross tests.
 */
#include "ground/engine.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/log.hpp"

namespace orvik {
namespace {

// Target type for the engine template. The stubs never read it.
struct FakeTarget {
  std::string text;
};

// A tier that answers from a script and writes its source text to a shared call log.
class StubTier final : public Tier<FakeTarget> {
 public:
  // `calls` is held by reference and must outlive the tier; the fixture's calls_ does.
  StubTier(GroundSource source, std::vector<std::string>& calls, TierResult answer)
      : source_(source), calls_(calls), answer_(std::move(answer)) {}
  GroundSource source() const override { return source_; }
  TierResult locate(const FakeTarget&) override {
    calls_.emplace_back(ground_source_text(source_));
    // Returns a copy, so every call gives the same scripted answer.
    return answer_;
  }

 private:
  GroundSource source_;
  std::vector<std::string>& calls_;
  TierResult answer_;
};

GroundHit hit_at(int32_t x, float confidence, GroundSource source) {
  // x goes into both the box and the centre, so a test can tell from center.x which tier's hit
  // came back.
  return {std::nullopt, {x, 0, x, 0}, {x, 0}, confidence, source};
}

// Tiers are tried in list order, so this array fixes the order that calls_ records.
constexpr GroundSource kOrder[] = {GroundSource::Cache, GroundSource::Uia, GroundSource::Ocr,
                                   GroundSource::Vlm};

// Four tiers in cascade order; `answers` gives each tier's answer (default: miss).
GroundingEngine<FakeTarget> engine_with(std::vector<std::string>& calls,
                                        std::vector<TierResult> answers, ManualClock& clock) {
  GroundingEngine<FakeTarget>::TierList tiers;
  for (size_t i = 0; i < 4; ++i) {
    tiers.push_back(std::make_unique<StubTier>(
        kOrder[i], calls, i < answers.size() ? answers[i] : TierResult::miss()));
  }
  return GroundingEngine<FakeTarget>(std::move(tiers), clock);
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    log::SubscriberOptions options;
    options.color = false;
    options.sink = [this](std::string_view line) { lines_.emplace_back(line); };
    // A fixed timestamp keeps the captured lines stable.
    options.now_micros = [] { return int64_t{0}; };
    ASSERT_TRUE(log::install(std::move(options)));
  }
  void TearDown() override { log::uninstall_for_tests(); }

  size_t escalations_logged() const {
    size_t n = 0;
    for (const std::string& line : lines_) {
      // Each matching line adds 1, since the bool converts to 0 or 1.
      n += line.find(" WARN orvik_ground::engine: instant local miss; escalating to VLM") !=
           std::string::npos;
    }
    return n;
  }

  ManualClock clock_;
  std::vector<std::string> calls_;
  std::vector<std::string> lines_;
};

TEST_F(EngineTest, TierOrderUnderEachModeWhenEveryTierMisses) {
  struct Case {
    DispatchMode mode;
    std::vector<std::string> order;
    size_t warnings;
  };
  // Instant runs the local tiers, then VLM in a second pass, with one warning. Deliberate lets VLM
  // into the first pass, so there is no warning. InstantOnly never runs VLM.
  const Case cases[] = {
      {DispatchMode::Instant, {"cache", "uia", "ocr", "vlm"}, 1},
      {DispatchMode::Deliberate, {"cache", "uia", "ocr", "vlm"}, 0},
      {DispatchMode::InstantOnly, {"cache", "uia", "ocr"}, 0},
  };
  for (const Case& c : cases) {
    calls_.clear();
    lines_.clear();
    GroundingEngine<FakeTarget> engine = engine_with(calls_, {}, clock_);
    const TierResult result = engine.locate({"OK"}, c.mode, "Name(\"OK\")");
    EXPECT_EQ(result.kind(), TierResult::Kind::Miss);
    EXPECT_EQ(calls_, c.order) << dispatch_mode_name(c.mode);
    EXPECT_EQ(escalations_logged(), c.warnings) << dispatch_mode_name(c.mode);
  }
}

TEST_F(EngineTest, EscalationWarningCarriesTheTargetAndComesBeforeTheVisionTier) {
  // Every local tier skips (a description): still a local miss, still escalated.
  GroundingEngine<FakeTarget> engine =
      engine_with(calls_,
                  {TierResult::skip(), TierResult::skip(), TierResult::skip(),
                   TierResult::hit(hit_at(7, 0.6f, GroundSource::Vlm))},
                  clock_);
  const TierResult result =
      engine.locate({"x"}, DispatchMode::Instant, "Description(\"a \\\"b\\\"\")");
  ASSERT_TRUE(result.is_hit());
  EXPECT_EQ(result.ground_hit().source, GroundSource::Vlm);
  ASSERT_EQ(lines_.size(), 1u);
  // The debug text is logged as given, escapes included, after "target=".
  EXPECT_NE(lines_[0].find("escalating to VLM target=Description(\"a \\\"b\\\"\")"),
            std::string::npos)
      << lines_[0];
}

TEST_F(EngineTest, ThresholdDiscardsLowAndNanHitsAndTheWalkGoesOn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float confidence;
    bool accepted;
  };
  // 0.49999997f is the float just below 0.5 and is rejected. -0.0 is below the threshold. Infinity
  // passes. NaN fails through reaches_threshold.
  const Case cases[] = {{0.5f, true}, {0.49999997f, false},
                        {nan, false}, {-0.0f, false},
                        {1.0f, true}, {std::numeric_limits<float>::infinity(), true}};
  for (const Case& c : cases) {
    calls_.clear();
    GroundingEngine<FakeTarget> engine =
        engine_with(calls_,
                    {TierResult::hit(hit_at(1, c.confidence, GroundSource::Cache)),
                     TierResult::miss(), TierResult::hit(hit_at(3, 0.7f, GroundSource::Ocr))},
                    clock_);
    // InstantOnly keeps VLM out, so only the cache and OCR hits can win.
    const TierResult result = engine.locate({"OK"}, DispatchMode::InstantOnly, "Name(\"OK\")");
    ASSERT_TRUE(result.is_hit());
    EXPECT_EQ(result.ground_hit().center.x, c.accepted ? 1 : 3) << c.confidence;
    // A rejected cache hit lets the walk go on: cache, then the uia miss, then the OCR hit, for
    // three calls.
    EXPECT_EQ(calls_.size(), c.accepted ? 1u : 3u) << c.confidence;
  }
  EXPECT_TRUE(reaches_threshold(0.5f, kGroundThreshold));
  EXPECT_FALSE(reaches_threshold(nan, kGroundThreshold));
}

TEST_F(EngineTest, NoTierStartsAfterAnAcceptedHit) {
  for (DispatchMode mode :
       {DispatchMode::Instant, DispatchMode::Deliberate, DispatchMode::InstantOnly}) {
    calls_.clear();
    lines_.clear();
    GroundingEngine<FakeTarget> engine = engine_with(
        calls_, {TierResult::miss(), TierResult::hit(hit_at(5, 0.9f, GroundSource::Uia))}, clock_);
    const TierResult result = engine.locate({"OK"}, mode, "Name(\"OK\")");
    ASSERT_TRUE(result.is_hit());
    EXPECT_EQ(result.ground_hit().center.x, 5);
    // The accepted uia hit ends the pass in every mode, so ocr and vlm are never called and no
    // escalation is logged.
    EXPECT_EQ(calls_, (std::vector<std::string>{"cache", "uia"}));
    EXPECT_EQ(escalations_logged(), 0u);
  }
}

TEST_F(EngineTest, ALowVisionHitInTheSecondPassIsAMiss) {
  GroundingEngine<FakeTarget> engine =
      engine_with(calls_,
                  {TierResult::miss(), TierResult::miss(), TierResult::miss(),
                   TierResult::hit(hit_at(9, 0.2f, GroundSource::Vlm))},
                  clock_);
  EXPECT_EQ(engine.locate({"OK"}, DispatchMode::Instant, "Text(\"OK\")").kind(),
            TierResult::Kind::Miss);
  // VLM is called, but its 0.2 hit is below 0.5, so the result is a miss.
  EXPECT_EQ(calls_, (std::vector<std::string>{"cache", "uia", "ocr", "vlm"}));
}

TEST_F(EngineTest, StatsCountEachTierAndMergeIntoTheSessionTotals) {
  GroundingEngine<FakeTarget> engine = engine_with(
      calls_,
      {TierResult::skip(), TierResult::miss(), TierResult::hit(hit_at(1, 0.1f, GroundSource::Ocr)),
       TierResult::hit(hit_at(2, 0.6f, GroundSource::Vlm))},
      clock_);
  ASSERT_TRUE(engine.locate({"x"}, DispatchMode::Instant, "Text(\"x\")").is_hit());
  const GroundStats& stats = engine.stats();
  // A skip still counts as a call, and the manual clock never advances, so the time stays 0.
  EXPECT_EQ(stats.tiers.at("cache"), (TierStat{1, 0, 0}));
  EXPECT_EQ(stats.tiers.at("ocr"), (TierStat{1, 0, 0}));  // below the threshold
  EXPECT_EQ(stats.tiers.at("vlm"), (TierStat{1, 1, 0}));

  // With every tier missing under InstantOnly, only the three local tiers are called.
  GroundingEngine<FakeTarget> missing = engine_with(calls_, {}, clock_);
  ASSERT_FALSE(missing.locate({"x"}, DispatchMode::InstantOnly, "Text(\"x\")").is_hit());

  GroundStats session;
  session.merge(stats);
  session.merge(missing.stats());
  EXPECT_EQ(session.grounds, 2u);
  EXPECT_EQ(session.hits, 1u);
  EXPECT_EQ(session.misses, 1u);
  EXPECT_EQ(session.tiers.at("cache"), (TierStat{2, 0, 0}));
  // The vlm entry is present because the first engine called that tier.
  EXPECT_EQ(session.tiers.count("vlm"), 1u);
}

TEST(GroundTypes, SourceTextsAndModeNames) {
  const std::pair<GroundSource, std::string_view> sources[] = {
      {GroundSource::Cache, "cache"}, {GroundSource::Uia, "uia"}, {GroundSource::Ocr, "ocr"},
      {GroundSource::Yolo, "yolo"},   {GroundSource::Cv, "cv"},   {GroundSource::Vlm, "vlm"}};
  for (const auto& [source, text] : sources) EXPECT_EQ(ground_source_text(source), text);
  EXPECT_EQ(dispatch_mode_name(DispatchMode::Instant), "Instant");
  EXPECT_EQ(dispatch_mode_name(DispatchMode::Deliberate), "Deliberate");
  EXPECT_EQ(dispatch_mode_name(DispatchMode::InstantOnly), "InstantOnly");
}

}  // namespace
}  // namespace orvik
