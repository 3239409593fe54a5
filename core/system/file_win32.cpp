#include <windows.h>

#include "core/system/file.hpp"
#include "core/system/win32_error.hpp"
#include "core/win32/handles.hpp"

namespace orvik::file {

std::string os_error_text(uint32_t code) {
  return win32::system_message(code) + " (os error " + std::to_string(code) + ")";
}

Result<void, std::string> write_all(const std::filesystem::path& path,
                                    std::span<const uint8_t> bytes) {
  win32::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Err(os_error_text(GetLastError()));
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 24) ? (1u << 24) : bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return Err(os_error_text(GetLastError()));
    }
    bytes = bytes.subspan(written);
  }
  return {};
}

}  // namespace orvik::file
