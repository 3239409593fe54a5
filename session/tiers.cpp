/*
 * Implements the four grounding tiers and the helpers the session builds on them. The cache and UI
 * Automation tiers share one LocatorCache keyed by window, role and name. A tree hit stores the
 * element's rectangle under the query's key, and the cache tier later looks that key up through
 * lookup_cached. The OCR and vision tiers pass the target text to the Session and wrap its point
 * as a nameless hit; an error from either becomes a logged miss. The rest builds the set-of-marks
 * image (elements, detector boxes, numbered marks, JPEG), bounds the wait on an OCR task, and
 * sizes the regression image and prompt.
 */
#include "session/tiers.hpp"

#include <algorithm>

#include "core/capture/capture.hpp"
#include "core/capture/encode.hpp"
#include "core/capture/screen.hpp"
#include "core/log.hpp"
#include "ground/cv_detect.hpp"
#include "session/blocking.hpp"

namespace orvik {

namespace {

// A pool task that logs under the caller's spans.
template <class F>
auto spawn_in_spans(runtime::BlockingPool& pool, F work) {
  // The spans are read when the task is spawned, on the calling thread, and moved into the task
  // together with the work.
  return pool.spawn([spans = log::current_spans(), work = std::move(work)]() mutable {
    // The guard lives until work() returns, so every log line the work writes carries the caller's
    // spans.
    const log::AdoptedSpans adopted(std::move(spans));
    return work();
  });
}

// A name query fills the name slot and leaves the role as "*"; a role query does the reverse. For
// example, name "OK" in window 100 gives {100, "*", "OK"} and role "list" gives {100, "list",
// "*"}. The query is kept as given, with no case folding.
LocatorKey query_key(uint64_t window, CachedQueryKind kind, std::string_view query) {
  return kind == CachedQueryKind::Name ? LocatorKey{window, "*", std::string(query)}
                                       : LocatorKey{window, std::string(query), "*"};
}

}  // namespace

TierResult locate_in_cache(LocatorCache& cache, uia::Automation& automation, uint64_t window,
                           CachedQueryKind kind, std::string_view query) {
  // The automation, kind and query go along with the key so the cached rectangle can be checked
  // against the element now there; the tests show a stale entry misses and is removed.
  CachedLookup found =
      lookup_cached(cache, query_key(window, kind, query), automation, kind, query);
  if (!found.element) return TierResult::miss();
  // A name hit reports the queried name, a role hit the element's current one.
  std::string name =
      kind == CachedQueryKind::Name ? std::string(query) : uia::element_name(*found.element);
  // The centre comes from the cached rectangle, not from the element, so it is the stored place
  // that is reported.
  return TierResult::hit(
      {std::move(name), found.rect, found.rect.center(), kCacheConfidence, GroundSource::Cache});
}

TierResult locate_in_tree(uia::Automation& automation, LocatorCache& cache, uint64_t window,
                          CachedQueryKind kind, std::string_view query) {
  CoreResult<uia::ElementPtr> found = kind == CachedQueryKind::Name
                                          ? uia::find_by_name(automation, window, query)
                                          : uia::find_by_role(automation, window, query);
  // A failed search and an empty element pointer both end as a plain miss, so a UI Automation
  // error is never returned from this tier.
  if (!found || !*found) return TierResult::miss();
  const std::optional<Rect> rect = uia::element_rect(**found);
  // An element whose rectangle cannot be read misses, and nothing is put in the cache.
  if (!rect) return TierResult::miss();
  // Stored only after a full hit, under the query as typed, so a later cache lookup with the same
  // spelling finds it.
  cache.put(query_key(window, kind, query), *rect);
  // The element's own name is reported here, which may be an empty string for an unnamed element;
  // the cache tier's name hit reports the query instead.
  return TierResult::hit(
      {uia::element_name(**found), *rect, rect->center(), kUiaConfidence, GroundSource::Uia});
}

namespace {

// Only name and role targets can be answered from the cache or the tree; every other kind maps to
// nullopt.
std::optional<CachedQueryKind> local_query_kind(const GroundTarget& target) {
  switch (target.kind()) {
    case GroundTarget::Kind::Name: return CachedQueryKind::Name;
    case GroundTarget::Kind::Role: return CachedQueryKind::Role;
    default: return std::nullopt;
  }
}

}  // namespace

TierResult CacheTier::locate(const GroundTarget& target) {
  const std::optional<CachedQueryKind> kind = local_query_kind(target);
  // A skip rather than a miss: this tier has no way to answer such a target.
  if (!kind) return TierResult::skip();
  return locate_in_cache(cache_, automation_, window_, *kind, target.text());
}

TierResult UiaTier::locate(const GroundTarget& target) {
  const std::optional<CachedQueryKind> kind = local_query_kind(target);
  if (!kind) return TierResult::skip();
  return locate_in_tree(automation_, cache_, window_, *kind, target.text());
}

TierResult OcrTier::locate(const GroundTarget& target) {
  // OCR answers names and texts only; roles, descriptions and coordinates are skipped.
  if (target.kind() != GroundTarget::Kind::Name && target.kind() != GroundTarget::Kind::Text) {
    return TierResult::skip();
  }
  SessionResult<std::optional<Point>> found = session_.find_text_local(target.text(), true);
  if (!found) {
    // The session error is logged and then discarded, so this tier never returns an error.
    ORVIK_WARN(kTiersLogTarget, "OcrTier locate failed (treated as Miss)",
               {"error", found.error().message()});
    return TierResult::miss();
  }
  // The search ran but found no such text.
  if (!*found) return TierResult::miss();
  return TierResult::hit(point_hit(**found, kOcrConfidence, GroundSource::Ocr));
}

TierResult VlmTier::locate(const GroundTarget& target) {
  // Names, descriptions and texts reach the vision model; roles and coordinates are skipped.
  if (target.kind() == GroundTarget::Kind::Role || target.kind() == GroundTarget::Kind::Coords) {
    return TierResult::skip();
  }
  SessionResult<Point> found = session_.locate_by_description(target.text());
  if (!found) {
    ORVIK_WARN(kTiersLogTarget, "VlmTier locate failed (treated as Miss)",
               {"error", found.error().message()});
    return TierResult::miss();
  }
  return TierResult::hit(point_hit(*found, kVlmConfidence, GroundSource::Vlm));
}

GroundHit point_hit(Point point, float confidence, GroundSource source) {
  // The rectangle collapses to the point itself. For example, (-5, 300) gives {-5, 300, -5, 300}
  // with no name.
  return {std::nullopt, {point.x, point.y, point.x, point.y}, point, confidence, source};
}

SessionResult<std::optional<Point>> find_text_bounded(runtime::BlockingPool& pool,
                                                      TextRecogniser recognise, std::string needle,
                                                      std::optional<Rect> region,
                                                      std::chrono::milliseconds bound) {
  // The task owns its inputs: it may outlive this call.
  runtime::Task<CoreResult<std::optional<Point>>> task =
      spawn_in_spans(pool, [recognise = std::move(recognise), needle = std::move(needle), region] {
        return recognise(needle, region);
      });
  // The outer optional is empty at the bound. The inner Result fails when the task threw. The
  // innermost CoreResult is the recogniser's own answer.
  std::optional<Result<CoreResult<std::optional<Point>>, runtime::TaskFailure>> done =
      task.wait_for(bound);
  // Returned without waiting further; the task keeps its worker until it finishes.
  if (!done) return Err(SessionError::from_core(CoreError::job_timeout()));
  // An exception in the recogniser becomes a worker_panic error that carries the failure's
  // description.
  if (!*done)
    return Err(SessionError::from_core(CoreError::worker_panic(done->error().description)));
  CoreResult<std::optional<Point>>& found = done->value();
  // The recogniser's own error is passed on unchanged inside the SessionError.
  if (!found) return Err(SessionError::from_core(std::move(found).error()));
  // An empty optional here means the text was not found, which is not an error.
  return *found;
}

SomCandidates som_from_elements(const std::vector<uia::ElementRecord>& elements,
                                const Rect& window) {
  const int64_t t = kSomTolerance;
  SomCandidates out;
  for (const uia::ElementRecord& e : elements) {
    // The cap is checked before each element, so the first 50 accepted elements are kept in walk
    // order.
    if (out.boxes.size() >= kMaxSomBoxes) break;
    const Rect& r = e.rect;
    // Drops zero-width, zero-height and inverted rectangles.
    if (r.left >= r.right || r.top >= r.bottom) continue;
    // With window {100, 100, 500, 400} and t = 2, the box {98, 98, 502, 402} is kept and one with
    // left 97 is dropped. Elements with empty names still pass.
    if (r.left < window.left - t || r.top < window.top - t || r.right > window.right + t ||
        r.bottom > window.bottom + t) {
      continue;
    }
    out.boxes.push_back(r);
    out.labels.push_back(e.name);
  }
  return out;
}

void top_up_som(SomCandidates& candidates, const std::vector<Rect>& detected) {
  for (const Rect& r : detected) {
    if (candidates.boxes.size() >= kMaxSomBoxes) break;
    candidates.boxes.push_back(r);
    // An empty label keeps labels the same length as boxes, index for index.
    candidates.labels.emplace_back();
  }
}

// Mark n belongs to boxes[n - 1]. For example, with captured {-8, -8, ...} a box at left 1 is
// drawn at x 9.
std::vector<capture::Mark> som_marks(const std::vector<Rect>& boxes, const Rect& captured) {
  std::vector<capture::Mark> marks;
  marks.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    marks.push_back(
        {static_cast<uint32_t>(i + 1), boxes[i].left - captured.left, boxes[i].top - captured.top});
  }
  return marks;
}

std::vector<Rect> som_candidates(const Rect& captured) {
  CoreResult<capture::Frame> frame = capture::capture_region(captured);
  // A failed capture gives no detector boxes, so prepare_som goes on with the elements alone.
  if (!frame) return {};
  const CvDetectConfig config{6, 2, 256, 64, 0.6f, 12.0f, 40};
  const std::vector<CvBox> found = detect_regions(frame->rgba, static_cast<uint32_t>(frame->width),
                                                  static_cast<uint32_t>(frame->height), config);
  std::vector<Rect> rects;
  rects.reserve(found.size());
  // Detector boxes are in frame pixels from the capture's top-left corner. Adding the captured
  // origin turns them into screen pixels; x1 10 with captured.left -8 gives 2.
  for (const CvBox& b : found) {
    rects.push_back(
        {b.x1 + captured.left, b.y1 + captured.top, b.x2 + captured.left, b.y2 + captured.top});
  }
  return rects;
}

SessionResult<std::optional<SomImage>> prepare_som(runtime::BlockingPool& pool,
                                                   uia::Automation& automation,
                                                   windows::WindowManager& windows,
                                                   uint64_t foreground, const Rect& window) {
  CoreResult<std::vector<uia::ElementRecord>> elements =
      uia::describe_foreground(automation, windows, foreground);
  // Only a failure of the element walk is returned as an error here.
  if (!elements) return Err(SessionError::from_core(std::move(elements).error()));
  SomImage som{som_from_elements(*elements, window), {}};
  // Computed once and used both for the detector's capture and for the marks, so that boxes and
  // badges share one origin.
  const Rect captured = captured_area(window);
  // The detector runs only when the walk gave 3 boxes or fewer. Its boxes come after the elements.
  if (som.candidates.boxes.size() <= kDetectorTopUpAt) {
    Result<std::vector<Rect>, runtime::TaskFailure> detected =
        spawn_in_spans(pool, [captured] { return som_candidates(captured); }).wait();
    // A detector task that failed is ignored; the elements found so far are still used.
    if (detected) top_up_som(som.candidates, *detected);
  }
  // No candidates at all yields an empty optional, not an error.
  if (som.candidates.boxes.empty()) return std::optional<SomImage>();
  SessionResult<capture::Bytes> jpeg =
      run_blocking(pool, [captured, marks = som_marks(som.candidates.boxes, captured)] {
        return capture::capture_marked_jpeg(captured, marks, kSomMaxDim, kSomQuality);
      });
  if (!jpeg) return Err(std::move(jpeg).error());
  som.jpeg = std::move(jpeg).value();
  return std::optional<SomImage>(std::move(som));
}

Rect captured_area(const Rect& window) {
  return capture::clamp_to_virtual_screen(window).value_or(window);
}

CropMapping regression_mapping(const Rect& captured) {
  // A zero or inverted side is raised to 1. For example, {50, 50, 50, 70} maps as 1x20.
  const int32_t width = std::max(captured.right - captured.left, 1);
  const int32_t height = std::max(captured.bottom - captured.top, 1);
  uint32_t img_w = static_cast<uint32_t>(width);
  uint32_t img_h = static_cast<uint32_t>(height);
  const int32_t larger = std::max(width, height);
  // The image is scaled only when the longer side exceeds 1024. For 3000x1000 the scale is
  // 1024/3000, giving 1024x341; for 1x5000 it gives 1x1024.
  if (larger > static_cast<int32_t>(kRegressionMaxDim)) {
    const float scale = static_cast<float>(kRegressionMaxDim) / static_cast<float>(larger);
    // The encoder's own rounding, so the size sent matches the image.
    const capture::ImageSize size = capture::scaled_size(width, height, scale);
    img_w = size.width;
    img_h = size.height;
  }
  // The screen origin and size of the captured area, followed by the size of the image the model
  // sees.
  return {captured.left, captured.top, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
          img_w,         img_h};
}

std::string regression_prompt(const std::optional<std::string>& reflection,
                              std::string_view description) {
  // Without a reflection the description is the whole prompt. With reflection "R" and description
  // "d" the result is "R\n\nTarget: d".
  if (!reflection) return std::string(description);
  return *reflection + "\n\nTarget: " + std::string(description);
}

}  // namespace orvik
