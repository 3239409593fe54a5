#include "core/error.hpp"

#include <cstdio>

#include "core/text/unicode.hpp"

namespace orvik {
namespace {

std::string hex(uint64_t value, const char* format) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(value));
  return buf;
}

std::string quoted(std::string_view s) {
  return text::debug_quote(s);
}

}  // namespace

CoreError CoreError::win32(uint32_t code, std::string_view context) {
  CoreError e(Kind::Win32);
  e.number_ = code;
  e.static_text_ = std::string(context);
  return e;
}

#define ORVIK_TEXT_VARIANT(fn, kind)       \
  CoreError CoreError::fn(std::string t) { \
    CoreError e(Kind::kind);               \
    e.text_ = std::move(t);                \
    return e;                              \
  }
ORVIK_TEXT_VARIANT(com_init, ComInit)
ORVIK_TEXT_VARIANT(uia_unavailable, UiaUnavailable)
ORVIK_TEXT_VARIANT(process_not_found, ProcessNotFound)
ORVIK_TEXT_VARIANT(worker_panic, WorkerPanic)
ORVIK_TEXT_VARIANT(window_minimized, WindowMinimized)
ORVIK_TEXT_VARIANT(focus_failed, FocusFailed)
ORVIK_TEXT_VARIANT(type_not_verified, TypeNotVerified)
ORVIK_TEXT_VARIANT(capture_failed, CaptureFailed)
ORVIK_TEXT_VARIANT(desktop, Desktop)
#undef ORVIK_TEXT_VARIANT

CoreError CoreError::job_timeout() {
  return CoreError(Kind::JobTimeout);
}
CoreError CoreError::circuit_open() {
  return CoreError(Kind::CircuitOpen);
}
CoreError CoreError::window_gone() {
  return CoreError(Kind::WindowGone);
}
CoreError CoreError::no_text_control() {
  return CoreError(Kind::NoTextControl);
}

CoreError CoreError::not_actionable_in_background(std::string_view what) {
  CoreError e(Kind::NotActionableInBackground);
  e.static_text_ = std::string(what);
  return e;
}

CoreError CoreError::no_background_path(std::string_view action) {
  CoreError e(Kind::NoBackgroundPath);
  e.static_text_ = std::string(action);
  return e;
}

CoreError CoreError::type_partial(std::string wanted, std::string got) {
  CoreError e(Kind::TypePartial);
  e.text_ = std::move(wanted);
  e.text2_ = std::move(got);
  return e;
}

CoreError CoreError::foreground_busy(uint32_t ms) {
  CoreError e(Kind::ForegroundBusy);
  e.number_ = ms;
  return e;
}

CoreError CoreError::background_unsupported(std::string_view action, uint64_t hwnd) {
  CoreError e(Kind::BackgroundUnsupported);
  e.static_text_ = std::string(action);
  e.hwnd_ = hwnd;
  return e;
}

CoreError CoreError::from_com(uint32_t hresult, std::string_view message) {
  const std::string code = hex(hresult, "0x%08llX");
  const std::string_view trimmed = text::trim_end_white_space(message);
  if (trimmed.empty()) return com_init(code);
  return com_init(std::string(trimmed) + " (" + code + ")");
}

std::string CoreError::message() const {
  switch (kind_) {
    case Kind::Win32:
      return "Win32 error " + hex(number_, "0x%08llx") + " in " + std::string(static_text_);
    case Kind::ComInit: return "COM initialization failed: " + text_;
    case Kind::UiaUnavailable: return "UIA not available for process: " + text_;
    case Kind::ProcessNotFound: return "Process not found: " + text_;
    case Kind::WorkerPanic: return "STA worker panicked: " + text_;
    case Kind::JobTimeout: return "STA job exceeded timeout";
    case Kind::CircuitOpen: return "STA pool circuit breaker open after repeated panics";
    case Kind::WindowGone: return "Target window is gone";
    case Kind::WindowMinimized:
      return "Window '" + text_ +
             "' is minimized; restore it first (orvik_window op=focus name=" + text_ + ")";
    case Kind::FocusFailed: return "Could not confirm foreground for window: " + text_;
    case Kind::NotActionableInBackground:
      return "Element not actionable in background mode: " + std::string(static_text_);
    case Kind::NoBackgroundPath:
      return "'" + std::string(static_text_) +
             "' has no background path and the focus policy is 'background'; call "
             "orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real input";
    case Kind::NoTextControl:
      return "no message-postable text control in that window; on an isolated desktop there is "
             "no real keyboard input to fall back to, so this target cannot be typed into. Drive "
             "it on the user's desktop with the 'foreground' focus policy instead";
    case Kind::TypeNotVerified:
      return "typed " + quoted(text_) +
             " but the control's value did not change; the keystrokes did not land";
    case Kind::TypePartial:
      return "typed " + quoted(text_) + " but the control only holds " + quoted(text2_) +
             "; the target accepted some input and dropped the rest";
    case Kind::ForegroundBusy:
      return "another orvik process held the foreground input lease for " +
             std::to_string(number_) + "ms";
    case Kind::BackgroundUnsupported:
      return "background " + std::string(static_text_) + " not supported by target window (hwnd " +
             hex(hwnd_, "0x%llx") + ")";
    case Kind::CaptureFailed: return "window capture failed: " + text_;
    case Kind::Desktop: return "desktop error: " + text_;
  }
  return {};
}

std::string CoreError::debug() const {
  const std::string stat = quoted(static_text_);
  switch (kind_) {
    case Kind::Win32:
      return "Win32 { code: " + std::to_string(number_) + ", context: " + stat + " }";
    case Kind::ComInit: return "ComInit(" + quoted(text_) + ")";
    case Kind::UiaUnavailable: return "UiaUnavailable { process: " + quoted(text_) + " }";
    case Kind::ProcessNotFound: return "ProcessNotFound { name: " + quoted(text_) + " }";
    case Kind::WorkerPanic: return "WorkerPanic(" + quoted(text_) + ")";
    case Kind::JobTimeout: return "JobTimeout";
    case Kind::CircuitOpen: return "CircuitOpen";
    case Kind::WindowGone: return "WindowGone";
    case Kind::WindowMinimized: return "WindowMinimized { name: " + quoted(text_) + " }";
    case Kind::FocusFailed: return "FocusFailed { window: " + quoted(text_) + " }";
    case Kind::NotActionableInBackground: return "NotActionableInBackground { what: " + stat + " }";
    case Kind::NoBackgroundPath: return "NoBackgroundPath { action: " + stat + " }";
    case Kind::NoTextControl: return "NoTextControl";
    case Kind::TypeNotVerified: return "TypeNotVerified { text: " + quoted(text_) + " }";
    case Kind::TypePartial:
      return "TypePartial { wanted: " + quoted(text_) + ", got: " + quoted(text2_) + " }";
    case Kind::ForegroundBusy: return "ForegroundBusy { ms: " + std::to_string(number_) + " }";
    case Kind::BackgroundUnsupported:
      return "BackgroundUnsupported { action: " + stat + ", hwnd: " + std::to_string(hwnd_) + " }";
    case Kind::CaptureFailed: return "CaptureFailed(" + quoted(text_) + ")";
    case Kind::Desktop: return "Desktop(" + quoted(text_) + ")";
  }
  return {};
}

}  // namespace orvik
