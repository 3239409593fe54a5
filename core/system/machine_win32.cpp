/*
 * Reads each machine fact straight from Win32 and returns it unjudged: the build number from the
 * registry, the console session, the thread's DPI context, a screen device context and the system
 * metrics.
 */
#include <windows.h>
#include <wtsapi32.h>

#include "core/system/machine.hpp"
#include "core/win32/handles.hpp"

namespace orvik::machine {
namespace {

class Win32Machine final : public MachineProbe {
 public:
  std::optional<std::u16string> build_number_buffer() override {
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const wchar_t* value = L"CurrentBuildNumber";
    // This first call only reports the value's size in bytes, terminator included.
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The buffer holds that byte count in UTF-16 units, rounded up, plus one more, and it is
    // returned whole, so any trailing zero units stay in it.
    std::u16string buffer((size + 1) / 2 + 1, u'\0');
    // If the value grew between the two calls, the second call fails and nothing is returned.
    DWORD read = size;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer.data(),
                     &read) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return buffer;
  }

  uint32_t console_session_id() override { return WTSGetActiveConsoleSessionId(); }

  bool thread_dpi_aware() override {
    return GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) !=
           DPI_AWARENESS_UNAWARE;
  }

  std::optional<int32_t> screen_dpi() override {
    const win32::WindowDc screen(nullptr);
    if (!screen) return std::nullopt;
    return GetDeviceCaps(screen.get(), LOGPIXELSX);
  }

  MonitorMetrics monitors() override {
    return {GetSystemMetrics(SM_CMONITORS), GetSystemMetrics(SM_CXVIRTUALSCREEN),
            GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
};

}  // namespace

MachineProbe& system_machine_probe() {
  static Win32Machine* probe = new Win32Machine();
  return *probe;
}

}  // namespace orvik::machine
