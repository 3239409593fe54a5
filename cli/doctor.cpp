/*
 * Measures the local machine through a probe, judges the facts with fixed rules into seven named
 * checks in a fixed order, and renders them as an aligned text report. measure_machine gathers the
 * build, console session, UI Automation creation, DPI, monitors, a screen capture and the first
 * set vision credential into MachineFacts. judge_checks maps each fact to a Pass, Warn or Fail
 * check without any platform call. doctor_report and any_failed read the resulting list, and
 * doctor_checks chains measuring and judging on the system probe.
 */
#include "cli/doctor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/capture/capture.hpp"
#include "core/system/env.hpp"
#include "core/text/unicode.hpp"
#include "core/uia/tree.hpp"

namespace orvik::doctor {
namespace {

constexpr uint32_t kMinimumBuild = 19041;
constexpr uint32_t kNoConsoleSession = 0xFFFFFFFF;
constexpr const char* kCredentialVariables[] = {"ORVIK_VISION_API_KEY", "OPENAI_API_KEY",
                                                "NVIDIA_API_KEY", "ANTHROPIC_API_KEY"};

// Pads by characters counted with text::char_count rather than bytes, so multi-byte UTF-8 names
// still line up; text already at or past width comes back unchanged, never cut.
std::string pad(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = text::char_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

DoctorCheck build_check(uint32_t build) {
  const std::string shown = std::to_string(build);
  // The comparison is inclusive: 19041 passes, 19040 fails, and an unreadable build, stored as 0,
  // fails and is shown as build 0.
  if (build >= kMinimumBuild) return {"windows build", CheckLevel::Pass, "build " + shown};
  return {"windows build", CheckLevel::Fail,
          "build " + shown + "; Orvik requires 19041 (Windows 10 2004) or newer"};
}

DoctorCheck session_check(uint32_t session) {
  if (session == kNoConsoleSession) {
    return {"interactive desktop", CheckLevel::Fail,
            "no interactive session; UIA returns empty trees in a service context"};
  }
  return {"interactive desktop", CheckLevel::Pass, "console session " + std::to_string(session)};
}

DoctorCheck automation_check(const std::optional<std::string>& error) {
  if (error) return {"ui automation", CheckLevel::Fail, "cannot create IUIAutomation: " + *error};
  return {"ui automation", CheckLevel::Pass, "IUIAutomation created"};
}

// Three outcomes. A DPI-aware process always passes at any scale. An unaware one only warns at
// exactly 100%, and fails at any other scale; for example, dpi 120 gives 125% and a Fail.
DoctorCheck dpi_check(bool aware, int32_t dpi) {
  const uint32_t scale = display_scale(dpi);
  if (aware) {
    return {"dpi awareness", CheckLevel::Pass,
            "aware, display scale " + std::to_string(scale) + "%"};
  }
  if (scale == 100) {
    return {"dpi awareness", CheckLevel::Warn,
            "not DPI-aware, but display is at 100% so coordinates still line up"};
  }
  return {
      "dpi awareness", CheckLevel::Fail,
      "NOT DPI-aware at " + std::to_string(scale) + "% scaling; screen coordinates will be wrong"};
}

DoctorCheck monitors_check(const machine::MonitorMetrics& m) {
  return {"monitors", CheckLevel::Pass,
          std::to_string(m.count) + " monitor(s), virtual desktop " +
              std::to_string(m.virtual_width) + "x" + std::to_string(m.virtual_height)};
}

DoctorCheck capture_check(const std::optional<std::string>& error, size_t bytes) {
  if (error) return {"screen capture", CheckLevel::Fail, "capture failed: " + *error};
  if (bytes == 0) return {"screen capture", CheckLevel::Fail, "capture returned an empty frame"};
  return {"screen capture", CheckLevel::Pass, "captured " + std::to_string(bytes) + " bytes"};
}

DoctorCheck vision_check(const std::optional<std::string_view>& credential) {
  if (credential) {
    return {"vision (optional)", CheckLevel::Pass,
            "credential found in " + std::string(*credential)};
  }
  return {"vision (optional)", CheckLevel::Warn,
          "no vision key set; describe-by-description falls back to the accessibility tree. "
          "Everything else works."};
}

}  // namespace

std::string_view level_text(CheckLevel level) {
  switch (level) {
    case CheckLevel::Pass: return "PASS";
    case CheckLevel::Warn: return "WARN";
    case CheckLevel::Fail: return "FAIL";
  }
  // Reached only if level holds a value outside the three enumerators, which is reported as FAIL.
  return "FAIL";
}

uint32_t parse_build_number(std::u16string_view buffer) {
  // Everything from the first NUL on is dropped, so a NUL-terminated registry buffer with trailing
  // garbage still parses.
  const size_t nul = buffer.find(u'\0');
  if (nul != std::u16string_view::npos) buffer = buffer.substr(0, nul);
  const std::string decoded = text::utf16_to_utf8(buffer);
  std::string_view digits = text::trim_white_space(decoded);
  // At most one leading plus sign is removed; a second one then fails the digit check and gives 0.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit in 64 bits, so 4294967296 returns 0 instead of wrapping; leading
    // zeros are accepted.
    if (value > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return static_cast<uint32_t>(value);
}

uint32_t display_scale(int32_t dpi) {
  // Computed in float: dpi 120 gives round(125.0) = 125, while very large dpi values lose
  // precision before rounding.
  const float scale = std::round(static_cast<float>(dpi) / 96.0f * 100.0f);
  if (!(scale > 0.0f)) return 0;  // negative or NaN
  // This is 2^32 as a float. Anything at or above it would not fit uint32_t, so the result
  // saturates to the maximum.
  if (scale >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(scale);
}

std::optional<std::string_view> first_credential(
    const std::function<std::optional<std::string>(const char*)>& nonblank) {
  // The order of kCredentialVariables decides which name wins when several are set; only the name
  // is returned and the value is discarded.
  for (const char* name : kCredentialVariables) {
    if (nonblank(name)) return std::string_view(name);
  }
  return std::nullopt;
}

std::vector<DoctorCheck> judge_checks(const MachineFacts& f) {
  return {build_check(f.build),
          session_check(f.console_session),
          automation_check(f.automation_error),
          dpi_check(f.dpi_aware, f.dpi),
          monitors_check(f.monitors),
          capture_check(f.capture_error, f.capture_bytes),
          vision_check(f.credential)};
}

MachineFacts measure_machine(machine::MachineProbe& probe) {
  MachineFacts f;
  const std::optional<std::u16string> build = probe.build_number_buffer();
  f.build = build ? parse_build_number(*build) : 0;
  f.console_session = probe.console_session_id();

  // Joining may fail (another apartment kind); creating the object alone decides the check.
  CoreResult<uia::ComGuard> com = uia::ComGuard::init_mta();
  CoreResult<std::unique_ptr<uia::Automation>> automation = uia::create_automation();
  if (!automation) f.automation_error = automation.error().message();

  f.dpi_aware = probe.thread_dpi_aware();
  // A missing DPI reading is treated as 96, which display_scale turns into 100%.
  f.dpi = probe.screen_dpi().value_or(96);
  f.monitors = probe.monitors();
  CoreResult<capture::Bytes> png = capture::capture_screen_png();
  // Only the byte size of the PNG is kept; the image itself is released when png leaves scope.
  if (png) {
    f.capture_bytes = png->size();
  } else {
    f.capture_error = png.error().message();
  }
  f.credential = first_credential([](const char* name) { return env::nonblank(name); });
  return f;  // the object is released before the apartment is left (declaration order)
}

std::vector<DoctorCheck> doctor_checks() {
  return judge_checks(measure_machine(machine::system_machine_probe()));
}

std::string doctor_report(const std::vector<DoctorCheck>& checks) {
  // The column width is the longest name in characters, so every level column starts at the same
  // position.
  size_t width = 0;
  for (const DoctorCheck& c : checks) width = std::max(width, text::char_count(c.name));
  std::string out = "orvik doctor\n\n";
  size_t failed = 0;
  size_t warned = 0;
  for (const DoctorCheck& c : checks) {
    // Level text is padded to 4 so the details align; the detail is appended as is, even when it
    // is empty.
    out += "  " + pad(c.name, width) + "  " + pad(level_text(c.level), 4) + "  " + c.detail + "\n";
    failed += c.level == CheckLevel::Fail;
    warned += c.level == CheckLevel::Warn;
  }
  out += "\n";
  // Any failure outranks warnings in the summary; warnings are counted in it only when nothing
  // failed.
  if (failed > 0) {
    out += std::to_string(failed) + " check(s) FAILED - Orvik will not work correctly here.\n";
  } else if (warned > 0) {
    out += "All required checks passed (" + std::to_string(warned) + " optional warning(s)).\n";
  } else {
    out += "All checks passed.\n";
  }
  return out;
}

bool any_failed(const std::vector<DoctorCheck>& checks) {
  return std::any_of(checks.begin(), checks.end(),
                     [](const DoctorCheck& c) { return c.level == CheckLevel::Fail; });
}

}  // namespace orvik::doctor
