#pragma once
// The automation session: owns the platform resources of one run (COM apartment, UI Automation
// object, UI-tree mirror, locator cache, the grounding cascade's reflection memory and
// statistics) and offers every desktop operation of the dispatcher and the intent runner.
//
// It is the composition root of one run: Session::create reaches the process-wide platform
// once and hands references to the portable code below it; tests build a session over
// stand-ins and fakes with the constructor. Used on the thread that built it. Operations are
// synchronous: blocking work (captures, encoding) runs on the blocking pool and is awaited.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cache/locator_cache.hpp"
#include "cache/uia_mirror.hpp"
#include "core/capture/capture.hpp"
#include "core/geometry.hpp"
#include "core/system/windows.hpp"
#include "core/uia/tree.hpp"
#include "ground/types.hpp"
#include "intent/executor.hpp"
#include "session/error.hpp"
#include "session/locator.hpp"
#include "session/platform.hpp"
#include "session/reflection.hpp"

namespace orvik {

// Reads one environment variable as Unicode text; nothing when unset or not valid Unicode.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The start-up line about vision credentials, with its newline: which of NVIDIA_API_KEY and
// ANTHROPIC_API_KEY are non-blank and the value of ORVIK_VISION_PROVIDER, or the warning that
// description-based operations will fail. Never shows a key.
std::string vision_credential_line(const EnvLookup& env);

// A locator-cache key holding copies of both texts, unchanged.
LocatorKey locator_key_for(uint64_t hwnd, std::string_view role, std::string_view name);
// The cache key of a find under the given foreground window: (hwnd, "*", name) for a name,
// (hwnd, role, "*") for a role, nothing for a description.
std::optional<LocatorKey> find_query_key(const By& by, uint64_t foreground_hwnd);

class Session {
 public:
  static constexpr uint64_t kDefaultTimeoutMs = 5000;
  static constexpr size_t kReflectionEntries = 5;

  // Joins COM (MTA), starts the emergency stop, creates the UI Automation object, writes the
  // vision-credential line to standard error, then builds the mirror, the cache and the
  // grounding stores over the process's platform. Nothing is written when it fails.
  static SessionResult<std::unique_ptr<Session>> create();

  // A session over the given platform and automation object; `com`, when given, is left last.
  Session(SessionPlatform platform, std::unique_ptr<uia::Automation> automation,
          std::optional<uia::ComGuard> com = std::nullopt);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The action timeout of find; set once by the dispatcher from --timeout-ms.
  uint64_t timeout_ms() const { return timeout_ms_; }
  void set_timeout_ms(uint64_t ms) { timeout_ms_ = ms; }

  // --- element search, element actions, keys ---------------------------------------------
  // Polls the locator cache and the UI Automation tree until the action timeout; then
  // ElementNotFound with the query and a screenshot of the screen when one could be taken.
  SessionResult<uia::ElementPtr> find(const By& by);
  SessionResult<void> click_element(uia::Element& element);
  SessionResult<void> type_into_element(uia::Element& element, std::string_view text);
  // A key name, or a single character that is typed.
  SessionResult<void> press(std::string_view key);
  SessionResult<void> hotkey(std::span<const std::string> modifiers, std::string_view key);
  SessionResult<void> key_down(std::string_view key);
  SessionResult<void> key_up(std::string_view key);

  // --- coordinate input -------------------------------------------------------------------
  SessionResult<void> click_at(int32_t x, int32_t y);
  SessionResult<void> double_click_at(int32_t x, int32_t y);
  SessionResult<void> right_click_at(int32_t x, int32_t y);
  SessionResult<void> hover_at(int32_t x, int32_t y);

  // --- windows, clipboard, launch (the emergency stop does not block them) ----------------
  SessionResult<uint32_t> launch(std::string_view exe);
  SessionResult<std::vector<windows::WindowRecord>> list_windows();
  SessionResult<void> focus_window(std::string_view name);
  // "maximize", "minimize", "restore" or "close", any case.
  SessionResult<void> set_window_state(std::string_view name, std::string_view state);
  SessionResult<std::string> get_clipboard();
  SessionResult<void> set_clipboard(std::string_view text);

  // --- describe, mirror delta, field extraction -------------------------------------------
  // The whole desktop without a title.
  SessionResult<std::vector<uia::ElementRecord>> describe(std::optional<std::string_view> title);
  SessionResult<MirrorDelta> describe_since(std::optional<uint64_t> since);
  // The region (else the foreground window, else the whole screen) as a JPEG, longer side at
  // most 1024, quality 80, read by the vision model. No fields: an empty object at once.
  SessionResult<nlohmann::json> extract_fields(std::span<const std::string> fields,
                                               std::optional<Rect> region);

  // --- screenshots, fast describe, idle wait ----------------------------------------------
  // PNG of the whole primary screen.
  SessionResult<capture::Bytes> screenshot();
  SessionResult<capture::Bytes> screenshot_region(const capture::CaptureOptions& options);
  // The elements of the foreground window (of the desktop when there is none).
  SessionResult<std::vector<uia::ElementRecord>> describe_screen_fast();
  // Until max(2, stable_frames) consecutive thumbnails are equal; JobTimeout at the timeout.
  SessionResult<void> wait_for_idle(uint64_t timeout_ms, uint32_t stable_frames);

  // --- grounding (session/ground_ops.cpp) -------------------------------------------------
  SessionResult<GroundHit> ground(GroundTarget target, DispatchMode mode);
  SessionResult<Point> locate_by_description(std::string_view description);
  SessionResult<std::optional<Point>> find_text_local(std::string_view needle, bool foreground);

  // --- intents (session/intent_ops.cpp) ---------------------------------------------------
  // Until an element whose name contains `text` exists (appears) or none does; then
  // Timeout("wait_for_text:" + text, timeout_ms).
  SessionResult<void> wait_for_text(std::string_view text, bool appears, uint64_t timeout_ms);
  SessionResult<RunResult> run_intent(std::string_view intent_text);

  // --- what the grounding tiers and the op runner use -------------------------------------
  uia::Automation& automation() { return *automation_; }
  UiaMirror& mirror() { return mirror_; }
  LocatorCache& locator_cache() { return locator_cache_; }
  ReflectionStore& reflection() { return reflection_; }
  std::mutex& reflection_mutex() { return reflection_mutex_; }
  GroundStats& ground_stats() { return ground_stats_; }
  std::mutex& ground_stats_mutex() { return ground_stats_mutex_; }
  Clock& clock() { return platform_.clock; }
  runtime::BlockingPool& blocking_pool() { return platform_.pool(); }
  const SessionPlatform& platform() const { return platform_; }
  // The foreground window now; 0 when there is none.
  uint64_t foreground_window() const;
  bool is_stopped() const { return platform_.is_stopped(); }

 private:
  struct FindAttempt;
  // One attempt of find: the cache step, then the tree step; nothing when both missed.
  std::optional<SessionResult<uia::ElementPtr>> search_once(const FindAttempt& attempt);
  // The PNG of the screen for a find that timed out; nothing when the capture fails.
  std::optional<capture::Bytes> find_timeout_screenshot();

  // Released in reverse order of declaration: the automation object first, COM last.
  std::optional<uia::ComGuard> com_;
  SessionPlatform platform_;
  std::mutex ground_stats_mutex_;
  GroundStats ground_stats_;
  std::mutex reflection_mutex_;
  ReflectionStore reflection_{kReflectionEntries};
  uint64_t timeout_ms_ = kDefaultTimeoutMs;
  LocatorCache locator_cache_;
  UiaMirror mirror_;
  std::unique_ptr<uia::Automation> automation_;
};

}  // namespace orvik
