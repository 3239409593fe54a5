/*
 * Locates the MCP server executable and runs it through a ServeBackend, so the search order and
 * error texts can be tested without real system calls. mcp_candidates builds the ordered list.
 * serve_mcp takes the first candidate that the backend reports as existing, runs it and waits for
 * it, and turns a start failure or a non-zero exit into an error message.
 */
#include "cli/serve.hpp"

#include <cstdio>

#include "cli/json_text.hpp"

namespace orvik::cli {

std::vector<std::filesystem::path> mcp_candidates(
    const std::optional<std::filesystem::path>& own_executable, const std::string& search_path) {
  std::vector<std::filesystem::path> candidates;
  if (own_executable) {
    const std::filesystem::path dir =
        own_executable->has_parent_path() ? own_executable->parent_path() : *own_executable;
    candidates.push_back(dir / "orvik-mcp.exe");
    candidates.push_back(dir / "orvik-mcp");
  }
  size_t start = 0;
  for (;;) {
    // Every piece yields a candidate, empty ones included: "/a;" gives "/a/orvik-mcp.exe" and then
    // the bare "orvik-mcp.exe". When no ';' remains, end is npos and substr takes the rest.
    const size_t end = search_path.find(';', start);
    const std::string piece = search_path.substr(start, end - start);
    candidates.push_back(std::filesystem::path(piece) / "orvik-mcp.exe");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return candidates;
}

std::string exit_status_text(uint32_t code) {
  // Codes with the top bit clear print in decimal (0x7fffffff as 2147483647); all others print in
  // lowercase hex.
  if ((code & 0x80000000u) == 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", code);
  return std::string("exit code: 0x") + hex;
}

Result<void, std::string> serve_mcp(ServeBackend& backend) {
  std::optional<std::filesystem::path> chosen;
  for (const std::filesystem::path& candidate :
       mcp_candidates(backend.own_executable(), backend.search_path())) {
    if (backend.exists(candidate)) {
      chosen = candidate;
      break;
    }
  }
  if (!chosen) {
    return Err(
        std::string("orvik-mcp not found adjacent to this binary or in PATH. Build it with: ") +
        kMcpBuildCommand);
  }
  Result<uint32_t, std::string> exit = backend.run_and_wait(*chosen);
  if (!exit) return Err("orvik serve: failed to start " + path_text(*chosen) + ": " + exit.error());
  if (exit.value() != 0)
    return Err("orvik-mcp exited with status " + exit_status_text(exit.value()));
  return {};
}

}  // namespace orvik::cli
