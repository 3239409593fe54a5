#pragma once
// RAII owners for the Win32 and COM resources the platform backends hold: no naked
// CloseHandle, ReleaseDC, DeleteObject, SysFreeString or Release anywhere else.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#include <wrl/client.h>

#include <string>
#include <utility>

namespace orvik::win32 {

using Microsoft::WRL::ComPtr;

// A movable owner of one value with a close function; `Invalid` is the empty value.
template <class T, auto Close, auto Invalid>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T value) : value_(value) {}
  ~Unique() { reset(); }
  Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, T(Invalid))) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, T(Invalid));
    }
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != T(Invalid); }
  T release() { return std::exchange(value_, T(Invalid)); }
  void reset(T value = T(Invalid)) {
    if (value_ != T(Invalid)) Close(value_);
    value_ = value;
  }

 private:
  T value_ = T(Invalid);
};

namespace detail {
inline void close_handle(HANDLE h) {
  CloseHandle(h);
}
inline void delete_dc(HDC dc) {
  DeleteDC(dc);
}
inline void delete_object(HGDIOBJ obj) {
  DeleteObject(obj);
}
inline void global_free(HGLOBAL mem) {
  GlobalFree(mem);
}
inline void reg_close(HKEY key) {
  RegCloseKey(key);
}
inline void unhook_winevent(HWINEVENTHOOK hook) {
  UnhookWinEvent(hook);
}
}  // namespace detail

// Kernel handles whose empty value is null (events, threads, processes).
using UniqueHandle = Unique<HANDLE, detail::close_handle, nullptr>;
// File handles, whose empty value is INVALID_HANDLE_VALUE.
using UniqueFile = Unique<HANDLE, detail::close_handle, -1>;
using UniqueMemDc = Unique<HDC, detail::delete_dc, nullptr>;
using UniqueBitmap = Unique<HBITMAP, detail::delete_object, nullptr>;
using UniqueGlobal = Unique<HGLOBAL, detail::global_free, nullptr>;
using UniqueKey = Unique<HKEY, detail::reg_close, nullptr>;
using UniqueWinEventHook = Unique<HWINEVENTHOOK, detail::unhook_winevent, nullptr>;

// A device context from GetDC, released with ReleaseDC for its window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A BSTR owned by this object.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  // Keeps embedded NULs: a BSTR carries its length.
  explicit Bstr(std::u16string_view text)
      : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                 static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(value_);
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return value_; }
  // For out-parameters: frees the current value first.
  BSTR* put() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  std::u16string_view view() const {
    return value_ ? std::u16string_view(reinterpret_cast<const char16_t*>(value_),
                                        SysStringLen(value_))
                  : std::u16string_view();
  }

 private:
  BSTR value_ = nullptr;
};

// A VARIANT cleared on destruction.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &value_; }
  const VARIANT* get() const { return &value_; }

 private:
  VARIANT value_;
};

}  // namespace orvik::win32
