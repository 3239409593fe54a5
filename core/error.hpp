#pragma once
// CoreError: the one error type of the desktop platform layer (windows, input, UI Automation,
// clipboard, launch, capture, encoding, text recognition).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvik {

class CoreError {
 public:
  // The order is the variant index.
  enum class Kind : uint8_t {
    Win32,
    ComInit,
    UiaUnavailable,
    ProcessNotFound,
    WorkerPanic,
    JobTimeout,
    CircuitOpen,
    WindowGone,
    WindowMinimized,
    FocusFailed,
    NotActionableInBackground,
    NoBackgroundPath,
    NoTextControl,
    TypeNotVerified,
    TypePartial,
    ForegroundBusy,
    BackgroundUnsupported,
    CaptureFailed,
    Desktop,
  };

  // `context`, `what` and `action` name a step or an action of the program; the error keeps
  // its own copy, so a text built at run time may go away before the error does.
  static CoreError win32(uint32_t code, std::string_view context);
  static CoreError com_init(std::string text);
  static CoreError uia_unavailable(std::string process);
  static CoreError process_not_found(std::string name);
  static CoreError worker_panic(std::string text);
  static CoreError job_timeout();
  static CoreError circuit_open();
  static CoreError window_gone();
  static CoreError window_minimized(std::string name);
  static CoreError focus_failed(std::string window);
  static CoreError not_actionable_in_background(std::string_view what);
  static CoreError no_background_path(std::string_view action);
  static CoreError no_text_control();
  static CoreError type_not_verified(std::string text);
  static CoreError type_partial(std::string wanted, std::string got);
  static CoreError foreground_busy(uint32_t ms);
  static CoreError background_unsupported(std::string_view action, uint64_t hwnd);
  static CoreError capture_failed(std::string text);
  static CoreError desktop(std::string text);

  // A failed COM call as ComInit: "{message} (0xHHHHHHHH)", or the code alone when the
  // message is empty. The message is trimmed of trailing white space.
  static CoreError from_com(uint32_t hresult, std::string_view message);

  Kind kind() const { return kind_; }
  uint32_t code() const { return number_; }  // Win32 code, ForegroundBusy ms
  std::string_view context() const { return static_text_; }
  const std::string& text() const { return text_; }

  std::string message() const;
  // Variant name with its fields, e.g. Win32 { code: 5, context: "OpenClipboard" }.
  std::string debug() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  explicit CoreError(Kind kind) : kind_(kind) {}

  Kind kind_;
  uint32_t number_ = 0;
  uint64_t hwnd_ = 0;
  std::string static_text_;
  std::string text_;
  std::string text2_;
};

// HRESULT_FROM_WIN32 of a last-error value; 0 stays 0.
constexpr uint32_t hresult_from_win32(uint32_t error) {
  return error == 0 ? 0 : (error & 0xFFFFu) | 0x80070000u;
}

template <class T>
using CoreResult = Result<T, CoreError>;

}  // namespace orvik
