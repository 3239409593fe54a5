#pragma once
// Starts a program for the agent and returns its process id: the system's own resolution
// first, then, for a bare name, the App Paths registration. The process is not waited for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orvik::process {

enum class Hive : uint8_t { CurrentUser, LocalMachine };

inline constexpr std::u16string_view kAppPathsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The system calls of launching.
class ProcessBackend {
 public:
  virtual ~ProcessBackend() = default;
  // CreateProcessW without an application name: the new process id, or the thread's last
  // error as an HRESULT.
  [[nodiscard]] virtual Result<uint32_t, uint32_t> create_process(std::u16string command_line) = 0;
  // The key's default REG_SZ value read into a buffer of its reported size plus one zero unit;
  // nothing when it is missing, empty or cannot be read.
  virtual std::optional<std::u16string> default_value(Hive hive, std::u16string_view key) = 0;
  // Whether the path names an existing file (not a folder).
  virtual bool is_file(std::u16string_view path) = 0;
};

ProcessBackend& system_process_backend();

// The command line exactly as given.
[[nodiscard]] CoreResult<uint32_t> spawn_command_line(
    std::string_view command_line, ProcessBackend& backend = system_process_backend());
// A program name, a path or a whole command line.
[[nodiscard]] CoreResult<uint32_t> launch(std::string_view exe,
                                          ProcessBackend& backend = system_process_backend());

// The command line with its leading program path quoted when the path contains blanks, so
// that the system cannot take a shorter prefix of it for another program.
std::string quote_program_path(std::string_view command_line, ProcessBackend& backend);

}  // namespace orvik::process
