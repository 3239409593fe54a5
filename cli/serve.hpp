#pragma once
// `serve`: finds the product's MCP server executable, runs it on this console's standard
// streams and waits for it. The child's exit code is reported, never passed on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orvik::cli {

// The system calls of the hand-over.
class ServeBackend {
 public:
  virtual ~ServeBackend() = default;
  // The running program's path; nothing when the system cannot tell.
  virtual std::optional<std::filesystem::path> own_executable() = 0;
  // PATH as text (unset: empty; invalid Unicode replaced by U+FFFD).
  virtual std::string search_path() = 0;
  // Whether the system can report the name's attributes (a file or a folder).
  virtual bool exists(const std::filesystem::path& path) = 0;
  // Starts the program with no arguments and inherited streams, environment and folder, and
  // waits for it: its exit code, or the system's error text when it cannot be started.
  virtual Result<uint32_t, std::string> run_and_wait(const std::filesystem::path& program) = 0;
};

ServeBackend& system_serve_backend();

inline constexpr const char* kMcpBuildCommand =
    "cmake --build build --config Release --target orvik-mcp";

// The places to look, in order: beside the program, then each ';'-separated PATH entry.
std::vector<std::filesystem::path> mcp_candidates(
    const std::optional<std::filesystem::path>& own_executable, const std::string& search_path);

// "exit code: 3", or "exit code: 0xc000013a" when the highest bit is set.
std::string exit_status_text(uint32_t code);

[[nodiscard]] Result<void, std::string> serve_mcp(ServeBackend& backend = system_serve_backend());

}  // namespace orvik::cli
