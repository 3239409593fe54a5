/*
 * Whole-file read and write over Windows handles. UniqueFile closes the handle on every return,
 * and failures carry GetLastError through os_error_text.
 */
#include <windows.h>

#include "core/system/file.hpp"
#include "core/system/os_error.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"

namespace orvik::file {

Result<std::string, std::string> read_all(const std::string& path) {
  const std::wstring wide = win32::to_wide(path);
  // Sharing both read and write lets the file be read while another process has it open for
  // writing.
  win32::UniqueFile file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Err(os_error_text(GetLastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return Err(os_error_text(GetLastError()));
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<void, std::string> write_all(const std::filesystem::path& path,
                                    std::span<const uint8_t> bytes) {
  // CREATE_ALWAYS creates or truncates the file, and share mode 0 holds it exclusively while it is
  // written.
  win32::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Err(os_error_text(GetLastError()));
  while (!bytes.empty()) {
    // At most 16 MiB per WriteFile, since its length is a 32-bit DWORD and the span may be larger.
    const DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 24) ? (1u << 24) : bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return Err(os_error_text(GetLastError()));
    }
    // Advances by what was actually written, which may be less than the chunk.
    bytes = bytes.subspan(written);
  }
  return {};
}

}  // namespace orvik::file
