#pragma once
// The concrete grounding tiers (cache, UI Automation, OCR, vision model) and the pieces of the
// session's text search and description locate that they stand on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cached_lookup.hpp"
#include "cache/locator_cache.hpp"
#include "core/capture/marks.hpp"
#include "core/geometry.hpp"
#include "core/runtime/blocking_pool.hpp"
#include "core/system/windows.hpp"
#include "core/uia/tree.hpp"
#include "ground/engine.hpp"
#include "session/error.hpp"
#include "session/locator.hpp"
#include "session/session.hpp"
#include "session/vision.hpp"

namespace orvik {

inline constexpr char kTiersLogTarget[] = "orvik_session::tiers";

inline constexpr float kCacheConfidence = 0.95f;
inline constexpr float kUiaConfidence = 0.9f;
inline constexpr float kOcrConfidence = 0.7f;
inline constexpr float kVlmConfidence = 0.6f;

// The cache and UI Automation tiers, for a name or a role query in one foreground window.
TierResult locate_in_cache(LocatorCache& cache, uia::Automation& automation, uint64_t window,
                           CachedQueryKind kind, std::string_view query);
TierResult locate_in_tree(uia::Automation& automation, LocatorCache& cache, uint64_t window,
                          CachedQueryKind kind, std::string_view query);

// The four tiers of the cascade over one session, for one ground call. The cache and UI
// Automation tiers hold the foreground window read when the call began.
class CacheTier final : public Tier<GroundTarget> {
 public:
  CacheTier(LocatorCache& cache, uia::Automation& automation, uint64_t window)
      : cache_(cache), automation_(automation), window_(window) {}
  GroundSource source() const override { return GroundSource::Cache; }
  TierResult locate(const GroundTarget& target) override;

 private:
  LocatorCache& cache_;
  uia::Automation& automation_;
  uint64_t window_;
};

class UiaTier final : public Tier<GroundTarget> {
 public:
  UiaTier(uia::Automation& automation, LocatorCache& cache, uint64_t window)
      : automation_(automation), cache_(cache), window_(window) {}
  GroundSource source() const override { return GroundSource::Uia; }
  TierResult locate(const GroundTarget& target) override;

 private:
  uia::Automation& automation_;
  LocatorCache& cache_;
  uint64_t window_;
};

// Names and texts through the session's text search; a failure is a logged miss.
class OcrTier final : public Tier<GroundTarget> {
 public:
  explicit OcrTier(Session& session) : session_(session) {}
  GroundSource source() const override { return GroundSource::Ocr; }
  TierResult locate(const GroundTarget& target) override;

 private:
  Session& session_;
};

// Names, descriptions and texts through the session's description locate; a failure is a
// logged miss.
class VlmTier final : public Tier<GroundTarget> {
 public:
  explicit VlmTier(Session& session) : session_(session) {}
  GroundSource source() const override { return GroundSource::Vlm; }
  TierResult locate(const GroundTarget& target) override;

 private:
  Session& session_;
};

// A point answer of the OCR or vision tier: the point is the whole rectangle, no name.
GroundHit point_hit(Point point, float confidence, GroundSource source);

// The OCR tier's text search: the recognition runs on the pool and is awaited at most `bound`.
// At the bound the task is abandoned: it runs to its end on its worker and its answer is
// dropped.
SessionResult<std::optional<Point>> find_text_bounded(runtime::BlockingPool& pool,
                                                      TextRecogniser recognise, std::string needle,
                                                      std::optional<Rect> region,
                                                      std::chrono::milliseconds bound);

// Set-of-marks candidates: boxes in screen pixels and one label per box.
inline constexpr size_t kMaxSomBoxes = 50;
inline constexpr size_t kDetectorTopUpAt = 3;
inline constexpr int32_t kSomTolerance = 2;
inline constexpr uint32_t kSomMaxDim = 1400;
inline constexpr uint8_t kSomQuality = 82;
inline constexpr uint32_t kRegressionMaxDim = 1024;
inline constexpr uint8_t kRegressionQuality = 80;

struct SomCandidates {
  std::vector<Rect> boxes;
  std::vector<std::string> labels;
};

// The elements with a non-empty rectangle inside the window widened by 2 pixels, in walk
// order, at most 50.
SomCandidates som_from_elements(const std::vector<uia::ElementRecord>& elements,
                                const Rect& window);
// Appends detector boxes with empty labels while fewer than 50 are held.
void top_up_som(SomCandidates& candidates, const std::vector<Rect>& detected);
// One mark per box, numbered from 1, placed relative to the captured area's origin.
std::vector<capture::Mark> som_marks(const std::vector<Rect>& boxes, const Rect& captured);
// The region detector over a capture of `captured`, as screen rectangles; empty when the
// capture fails.
std::vector<Rect> som_candidates(const Rect& captured);

// The set-of-marks image of the foreground window: its elements (topped up by the region
// detector when there are 3 or fewer), numbered on a JPEG of the captured area. Nothing when
// there is no candidate at all.
struct SomImage {
  SomCandidates candidates;
  capture::Bytes jpeg;
};
SessionResult<std::optional<SomImage>> prepare_som(runtime::BlockingPool& pool,
                                                   uia::Automation& automation,
                                                   windows::WindowManager& windows,
                                                   uint64_t foreground, const Rect& window);

// The part of the window that a capture actually covers: its rectangle clipped to the virtual
// screen (the window rectangle itself when nothing of it is on screen, so the capture reports
// its own error). Marks and the regression mapping are computed from this, so a window reaching
// beyond the screen (a maximised one, by its border) still maps points correctly.
Rect captured_area(const Rect& window);

// The regression image size for a capture of `captured` (longer side at most 1024).
CropMapping regression_mapping(const Rect& captured);

// The regression prompt: the reflection text, a blank line and "Target: ..." when there is one.
std::string regression_prompt(const std::optional<std::string>& reflection,
                              std::string_view description);

}  // namespace orvik
