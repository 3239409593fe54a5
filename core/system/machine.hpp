#pragma once
// The machine facts the self-check reads that no other module needs: the Windows build
// number, the console session, the thread's DPI awareness, the screen's DPI and the monitor
// metrics. Raw readings only; judging them is the caller's business.
#include <cstdint>
#include <optional>
#include <string>

namespace orvik::machine {

struct MonitorMetrics {
  int32_t count = 0;
  int32_t virtual_width = 0;
  int32_t virtual_height = 0;
};

class MachineProbe {
 public:
  virtual ~MachineProbe() = default;
  // The REG_SZ "CurrentBuildNumber" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion as
  // read into its buffer (terminator and all); nothing when either registry call fails.
  virtual std::optional<std::u16string> build_number_buffer() = 0;
  // The active console session, 0xFFFFFFFF when there is none.
  virtual uint32_t console_session_id() = 0;
  // Whether the calling thread's DPI awareness context is anything but unaware.
  virtual bool thread_dpi_aware() = 0;
  // The screen's horizontal DPI; nothing when no screen device context is available.
  virtual std::optional<int32_t> screen_dpi() = 0;
  virtual MonitorMetrics monitors() = 0;
};

MachineProbe& system_machine_probe();

}  // namespace orvik::machine
