#pragma once
// A session over the stand-in desktop for unit tests: real stand-in backends for windows,
// UI Automation, input, clipboard and launch; scripted fakes for the change signal, the
// captures and the vision extraction; a ManualClock; switches for the stop flag and the
// focus policy. Nothing sleeps: every wait advances the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/standin/desktop.hpp"
#include "session/session.hpp"

namespace orvik::testing_support {

// Each wait advances the clock by its whole limit, unless the script has a change for it,
// which arrives after `after` (and the clock advances that far).
class ScriptedChanges final : public ChangeWaiter {
 public:
  struct Change {
    std::chrono::milliseconds after{0};
    std::function<void()> effect;  // what changed on the desktop, done when it is reported
  };

  explicit ScriptedChanges(ManualClock& clock) : clock_(clock) {}

  uint64_t generation() override { return generation_; }
  std::optional<uint64_t> wait_for_change(uint64_t since,
                                          std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    if (on_wait) on_wait(limits.size());
    if (!script.empty() && script.front().after <= limit && since <= generation_) {
      Change change = std::move(script.front());
      script.pop_front();
      clock_.advance(change.after);
      if (change.effect) change.effect();
      return ++generation_;
    }
    clock_.advance(limit);
    return std::nullopt;
  }

  std::deque<Change> script;
  std::vector<std::chrono::milliseconds> limits;
  std::function<void(size_t wait_number)> on_wait;

 private:
  ManualClock& clock_;
  uint64_t generation_ = 7;
};

// Captures answered from a script. A capture "panics" (throws) when told to.
class ScriptedCapture final : public ScreenCapture {
 public:
  CoreResult<capture::Bytes> screen_png() override {
    std::lock_guard lock(mutex);
    ++screen_calls;
    if (panic) throw std::runtime_error("capture exploded");
    return png;
  }
  CoreResult<capture::Bytes> encoded(const capture::CaptureOptions& options) override {
    std::lock_guard lock(mutex);
    encoded_calls.push_back(options);
    if (on_capture) on_capture();
    if (panic) throw std::runtime_error("capture exploded");
    return encoded_result;
  }
  CoreResult<std::vector<uint8_t>> thumbnail(size_t grid) override {
    std::lock_guard lock(mutex);
    grids.push_back(grid);
    if (thumbnails.empty()) return Err(CoreError::capture_failed("no thumbnail scripted"));
    const size_t i = std::min(grids.size(), thumbnails.size()) - 1;
    return std::vector<uint8_t>(256, thumbnails[i]);
  }

  std::mutex mutex;
  std::function<void()> on_capture;  // runs on the pool thread, inside encoded()
  bool panic = false;
  CoreResult<capture::Bytes> png = capture::Bytes{0x89, 'P', 'N', 'G'};
  CoreResult<capture::Bytes> encoded_result = capture::Bytes{0xFF, 0xD8};
  std::vector<uint8_t> thumbnails;  // one fill byte per capture; the last repeats
  int screen_calls = 0;
  std::vector<capture::CaptureOptions> encoded_calls;
  std::vector<size_t> grids;
};

class SessionFixture : public testing::Test {
 protected:
  SessionFixture()
      : window_manager_(windows::system_window_backend(), clock_, [this] { return permit; }),
        sender_(input::system_input_backend(),
                input::InputGates{[this] { return input_stopped(); }, [this] { return permit; }}),
        fallback_{sender_, [this] { return permit; }},
        pool_(1) {}

  // The default desktop: one foreground window with a few elements.
  static nlohmann::json default_windows() {
    using nlohmann::json;
    return json::array(
        {{{"hwnd", 100},
          {"title", "Dialog"},
          {"pid", 42},
          {"foreground", true},
          {"rect", {0, 0, 400, 300}},
          {"elements",
           {{{"name", "OK Button"},
             {"role", "button"},
             {"rect", {10, 10, 50, 30}},
             {"patterns", {"invoke"}}},
            {{"name", "Save"}, {"role", "button"}, {"rect", {60, 10, 100, 30}}, {"enabled", false}},
            {{"name", "Plain"}, {"role", "button"}, {"rect", {110, 10, 150, 30}}},
            {{"name", "Search"},
             {"role", "edit"},
             {"rect", {10, 40, 200, 60}},
             {"patterns", {"value"}}},
            {{"name", "Row"}, {"role", "listitem"}, {"rect", {10, 70, 50, 90}}},
            {{"name", "Nowhere"}, {"role", "button"}}}}}});
  }

  void load(nlohmann::json windows, nlohmann::json extra = nlohmann::json::object()) {
    extra["windows"] = std::move(windows);
    extra.emplace("screen",
                  nlohmann::json{{"left", 0}, {"top", 0}, {"width", 1000}, {"height", 800}});
    standin::Desktop::instance().load(std::move(extra));
  }

  void SetUp() override { load(default_windows()); }

  Session& session() {
    if (!session_) {
      SessionPlatform platform{
          .window_backend = windows::system_window_backend(),
          .windows = window_manager_,
          .input = sender_,
          .fallback = fallback_,
          .processes = process::system_process_backend(),
          .clipboard = clipboard::system_clipboard_backend(),
          .capture = capture_,
          .changes = changes_,
          .clock = clock_,
          .pool = [this]() -> runtime::BlockingPool& { return pool_; },
          .is_stopped = [this] { return stopped.load(); },
          .extract_fields =
              [this](std::span<const std::string> fields, std::span<const uint8_t> jpeg) {
                extract_calls.push_back({std::vector<std::string>(fields.begin(), fields.end()),
                                         std::vector<uint8_t>(jpeg.begin(), jpeg.end())});
                return extract_result;
              },
      };
      std::unique_ptr<uia::Automation> automation = std::move(automation_override);
      if (!automation) automation = std::move(uia::create_automation()).value();
      session_ = std::make_unique<Session>(std::move(platform), std::move(automation));
    }
    return *session_;
  }

  // The recorded effects in short: "invoke NAME", "set_value NAME=VALUE", "click X,Y",
  // "key VK down|up", "text T", "clipboard T".
  static std::vector<std::string> effects() {
    std::vector<std::string> out;
    for (const nlohmann::json& e : standin::Desktop::instance().effects()) {
      const std::string kind = e.value("kind", "");
      if (kind == "invoke") {
        out.push_back("invoke " + e.value("name", ""));
      } else if (kind == "set_value") {
        out.push_back("set_value " + e.value("name", "") + "=" + e.value("value", ""));
      } else if (kind == "button" && e.value("down", false)) {
        out.push_back(e.value("button", "") + " " + std::to_string(e.value("x", 0)) + "," +
                      std::to_string(e.value("y", 0)));
      } else if (kind == "key") {
        out.push_back("key " + std::to_string(e.value("vk", 0)) +
                      (e.value("down", false) ? " down" : " up"));
      } else if (kind == "text") {
        out.push_back("text " + e.value("text", ""));
      } else if (kind == "clipboard") {
        out.push_back("clipboard " + e.value("text", ""));
      }
    }
    return out;
  }

  // The input layer's own stop test: stopped, or stopped after `input_checks_left` tests.
  bool input_stopped() {
    if (stopped) return true;
    if (input_checks_left < 0) return false;
    return input_checks_left-- == 0;
  }

  ManualClock clock_;
  windows::WindowManager window_manager_;
  input::InputSender sender_;
  uia::FallbackInput fallback_;
  runtime::BlockingPool pool_;
  ScriptedChanges changes_{clock_};
  ScriptedCapture capture_;
  std::atomic<bool> stopped{false};
  bool permit = true;  // the focus policy permits raw input
  int input_checks_left = -1;
  SessionResult<nlohmann::json> extract_result = nlohmann::json{{"total", "42"}};
  struct ExtractCall {
    std::vector<std::string> fields;
    std::vector<uint8_t> jpeg;
  };
  std::vector<ExtractCall> extract_calls;
  std::unique_ptr<uia::Automation> automation_override;  // used by session() when set
  std::unique_ptr<Session> session_;
};

}  // namespace orvik::testing_support
