/*
 * Implements ClipboardBackend over the Win32 clipboard, one system call per step, with failures
 * turned into CoreError from GetLastError. A read locks the CF_UNICODETEXT handle and passes the
 * callback a view of the block while the lock lasts. A write copies the units into a movable
 * global block and hands it to SetClipboardData, after which the system owns it.
 */
#include <windows.h>

#include <cstring>

#include "core/system/clipboard.hpp"
#include "core/win32/handles.hpp"

namespace orvik::clipboard {
namespace {

CoreError last_error(std::string_view context) {
  return CoreError::win32(hresult_from_win32(GetLastError()), context);
}

class Win32Clipboard final : public ClipboardBackend {
 public:
  CoreResult<void> open() override {
    if (!OpenClipboard(nullptr)) return Err(last_error("OpenClipboard"));
    return {};
  }

  void close() override { (void)CloseClipboard(); }

  bool read_text_block(const std::function<void(std::u16string_view)>& read) override {
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return false;
    const auto* units = static_cast<const char16_t*>(GlobalLock(data));
    if (units == nullptr) return false;
    // The length is the allocation size in units, not the text length. The callback must finish
    // with the view before the unlock below.
    read(std::u16string_view(units, GlobalSize(data) / sizeof(char16_t)));
    (void)GlobalUnlock(data);
    return true;
  }

  CoreResult<void> empty() override {
    if (!EmptyClipboard()) return Err(last_error("EmptyClipboard"));
    return {};
  }

  CoreResult<void> place_text(std::u16string_view units) override {
    const size_t bytes = units.size() * sizeof(char16_t);
    // UniqueGlobal frees the block on every early return until release hands it to the system.
    win32::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block) return Err(last_error("GlobalAlloc"));
    void* target = GlobalLock(block.get());
    if (target == nullptr) return Err(CoreError::win32(0, "GlobalLock"));
    std::memcpy(target, units.data(), bytes);
    (void)GlobalUnlock(block.get());
    if (SetClipboardData(CF_UNICODETEXT, block.get()) == nullptr)
      return Err(last_error("SetClipboardData"));
    (void)block.release();  // the system owns it now
    return {};
  }
};

}  // namespace

ClipboardBackend& system_clipboard_backend() {
  static Win32Clipboard* backend = new Win32Clipboard();
  return *backend;
}

}  // namespace orvik::clipboard
