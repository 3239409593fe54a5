#pragma once
// The machine self-check: seven fixed checks rendered as an aligned PASS/WARN/FAIL report.
// Measuring (platform calls) is kept apart from judging (portable rules), so the rules are
// tested with made-up facts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/machine.hpp"

namespace orvik::doctor {

enum class CheckLevel { Pass, Warn, Fail };
std::string_view level_text(CheckLevel level);

struct DoctorCheck {
  std::string_view name;  // one of the seven fixed names
  CheckLevel level = CheckLevel::Pass;
  std::string detail;
};

// What was measured, before any judging.
struct MachineFacts {
  uint32_t build = 0;  // 0 when it could not be read
  uint32_t console_session = 0;
  std::optional<std::string> automation_error;  // the CoreError message; nothing: created
  bool dpi_aware = false;
  int32_t dpi = 96;
  machine::MonitorMetrics monitors;
  std::optional<std::string> capture_error;  // the CoreError message
  size_t capture_bytes = 0;
  std::optional<std::string_view> credential;  // the variable's name, never its value
};

// The registry buffer up to its first NUL, trimmed, as an unsigned 32-bit decimal with one
// optional leading "+"; 0 for anything else.
uint32_t parse_build_number(std::u16string_view buffer);
// dpi / 96 x 100 in 32-bit float, rounded half away from zero, saturated to 32 bits.
uint32_t display_scale(int32_t dpi);
// The first of the vision credential variables whose value is non-blank Unicode.
std::optional<std::string_view> first_credential(
    const std::function<std::optional<std::string>(const char*)>& nonblank);

std::vector<DoctorCheck> judge_checks(const MachineFacts& facts);
// Measures on the calling thread; the COM apartment and the automation object are held until
// every measurement is done.
MachineFacts measure_machine(machine::MachineProbe& probe);

std::vector<DoctorCheck> doctor_checks();
std::string doctor_report(const std::vector<DoctorCheck>& checks);
bool any_failed(const std::vector<DoctorCheck>& checks);

}  // namespace orvik::doctor
