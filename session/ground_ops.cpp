// The session's grounding operations: the cascade over the four tiers, the OCR tier's bounded
// text search and the vision tier's description locate (set-of-marks, then regression).
#include <string>

#include "core/log.hpp"
#include "ground/engine.hpp"
#include "session/blocking.hpp"
#include "session/session.hpp"
#include "session/tiers.hpp"
#include "session/vision.hpp"

namespace orvik {

namespace {

constexpr char kSessionLogTarget[] = "orvik_session::session";

// Shared by both vision steps when the foreground window has no rectangle; callers see it as
// "Vision error: no foreground window for vision crop".
SessionError no_foreground_crop() {
  return SessionError::vision("no foreground window for vision crop");
}

// Formats with no space, e.g. {230,125} gives "(230,125)", the form the reflection entries carry.
std::string point_text(Point p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

// The badge the model picks among the numbered candidates: a point, nothing, or an error.
SessionResult<std::optional<Point>> set_of_marks_step(Session& session,
                                                      std::string_view description) {
  // The crop needs the foreground window, so a missing window is an error, not an empty pick;
  // locate_by_description then warns and tries regression, which fails the same way.
  const std::optional<Rect> window = session.platform().windows.foreground_window_rect();
  if (!window) return Err(no_foreground_crop());
  // Marking runs on the blocking pool. An empty result returns no point rather than an error, so
  // the caller falls back to regression silently.
  SessionResult<std::optional<SomImage>> som =
      prepare_som(session.blocking_pool(), session.automation(), session.platform().windows,
                  session.foreground_window(), *window);
  if (!som) return Err(std::move(som).error());
  if (!*som) return std::optional<Point>();
  const SomCandidates& candidates = (*som)->candidates;
  SessionResult<std::optional<uint32_t>> badge =
      vision_pick_badge(description, (*som)->jpeg, candidates.labels);
  if (!badge) return Err(std::move(badge).error());
  // Badges are 1-based, so badge 2 picks boxes[1]. A reply of 0, or any number beyond the box
  // count (7 with two boxes, say), counts as no pick and sends the caller to regression.
  if (!*badge || **badge < 1 || **badge > candidates.boxes.size()) return std::optional<Point>();
  return std::optional<Point>(candidates.boxes[**badge - 1].center());
}

SessionResult<Point> regression_step(Session& session, std::string_view description) {
  const std::optional<Rect> window = session.platform().windows.foreground_window_rect();
  if (!window) return Err(no_foreground_crop());
  // The mapping is built from the captured part of the window, not the raw window rectangle, so
  // image points are measured from what the image actually shows.
  const Rect captured = captured_area(*window);
  const CropMapping mapping = regression_mapping(captured);
  ScreenCapture* screen = &session.platform().capture;
  // Only the capture pointer and the rectangle go into the pooled job, not the session.
  SessionResult<capture::Bytes> jpeg = run_blocking(session.blocking_pool(), [screen, captured] {
    return screen->encoded({captured, kRegressionMaxDim, kRegressionQuality});
  });
  if (!jpeg) return Err(std::move(jpeg).error());
  std::optional<std::string> reflection;
  {
    std::lock_guard lock(session.reflection_mutex());
    reflection = session.reflection().render();
  }
  SessionResult<std::optional<Point>> located = vision_locate(
      regression_prompt(reflection, description), *jpeg, mapping.img_w, mapping.img_h);
  // Transport and parse errors return here, before the reflection is touched, so they are never
  // recorded as attempts.
  if (!located) return Err(std::move(located).error());
  const std::string quoted = "'" + std::string(description) + "'";
  std::lock_guard lock(session.reflection_mutex());
  // A not-found reply is recorded, so the next regression prompt carries it as a failed attempt to
  // avoid.
  if (!*located) {
    session.reflection().record_failure("locate " + quoted, "not found");
    return Err(SessionError::element_not_found("description=" + std::string(description)));
  }
  // For example, a reply of x=500, y=250 for an 800x600 window at (100,100), sent unscaled, ends
  // as the screen point (500,250).
  const Point point = image_to_screen(mapping, **located);
  session.reflection().record_success("locate " + quoted + " -> " + point_text(point));
  return point;
}

}  // namespace

SessionResult<GroundHit> Session::ground(GroundTarget target, DispatchMode mode) {
  // Rendered once and reused for the span, the engine and the not-found message.
  const std::string target_debug = target.debug();
  log::Span span("ground",
                 {{"target", target_debug}, {"mode", std::string(dispatch_mode_name(mode))}});
  // Coordinates skip every tier. They merge no stats and leave the mirror sequence unchanged. The
  // result is a zero-size rectangle at the point with confidence 1.0, reported as a cache hit, and
  // negative values such as -5 pass through as given.
  if (target.kind() == GroundTarget::Kind::Coords) {
    const int32_t x = target.x(), y = target.y();
    return GroundHit{std::nullopt, {x, y, x, y}, {x, y}, 1.0f, GroundSource::Cache};
  }
  // Read once, so the cache and UI Automation tiers both work against the same window even if the
  // foreground changes mid-call.
  const uint64_t window = foreground_window();
  // The engine receives the tiers cheapest first: cache, UI Automation tree, OCR, then the vision
  // model.
  GroundingEngine<GroundTarget>::TierList tiers;
  tiers.push_back(std::make_unique<CacheTier>(locator_cache_, *automation_, window));
  tiers.push_back(std::make_unique<UiaTier>(*automation_, locator_cache_, window));
  tiers.push_back(std::make_unique<OcrTier>(*this));
  tiers.push_back(std::make_unique<VlmTier>(*this));
  // Both the engine and its tiers are built per call. Only the stats outlive it, merged into the
  // session below.
  GroundingEngine<GroundTarget> engine(std::move(tiers), clock());
  TierResult result = engine.locate(target, mode, target_debug);
  {
    std::lock_guard lock(ground_stats_mutex_);
    ground_stats_.merge(engine.stats());
  }
  // Bumped on misses as well as hits, once per tiered ground.
  mirror_.bump_seq();
  if (result.is_hit()) return std::move(result).ground_hit();
  return Err(SessionError::element_not_found(target_debug));
}

SessionResult<std::optional<Point>> Session::find_text_local(std::string_view needle,
                                                             bool foreground) {
  log::Span span("find_text_local",
                 {{"needle", std::string(needle)}, {"foreground", foreground ? "true" : "false"}});
  // Without a foreground window the region is empty, which is the same as asking for a search with
  // no region.
  const std::optional<Rect> region =
      foreground ? platform_.windows.foreground_window_rect() : std::nullopt;
  // The search runs on the blocking pool and is bounded by find_text_bound. A job that overruns
  // comes back as an error rather than being awaited.
  return find_text_bounded(blocking_pool(), platform_.find_text, std::string(needle), region,
                           platform_.find_text_bound);
}

SessionResult<Point> Session::locate_by_description(std::string_view description) {
  log::Span span("locate_by_description",
                 {{"description", std::string(description)}, {"desc", std::string(description)}});
  SessionResult<std::optional<Point>> som = set_of_marks_step(*this, description);
  // A set-of-marks pick is recorded with a "som" prefix, while regression records its own "locate"
  // entries.
  if (som && *som) {
    const Point point = **som;
    std::lock_guard lock(reflection_mutex_);
    reflection_.record_success("som '" + std::string(description) + "' -> " + point_text(point));
    return point;
  }
  // Only a real error is logged. A refused or out-of-range badge falls through to regression
  // without a warning.
  if (!som) {
    ORVIK_WARN(kSessionLogTarget,
               "set-of-marks grounding failed; falling back to coordinate regression",
               {"error", som.error().message()});
  }
  // Regression runs both after a set-of-marks error and after no pick, and its result, error
  // included, is the final answer.
  return regression_step(*this, description);
}

}  // namespace orvik
