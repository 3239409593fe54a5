/*
 * Win32 versions of the file helpers. UTF-8 paths are converted to UTF-16 for the wide API calls,
 * and results are converted back to UTF-8. Joining and splitting accept either separator.
 */
#include <windows.h>

#include "core/system/files.hpp"
#include "core/system/os_error.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"

namespace orvik::files {

using win32::as_wide;

bool exists(std::string_view path) {
  return GetFileAttributesW(as_wide(text::utf8_to_utf16(path))) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(std::string_view path) {
  return DeleteFileW(as_wide(text::utf8_to_utf16(path))) != 0;
}

std::string temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; both
  // cases give an empty string.
  if (n == 0 || n > MAX_PATH + 1) return {};
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

std::string join(std::string_view dir, std::string_view file) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out + std::string(file);
}

Result<std::string, std::string> current_exe() {
  std::u16string buffer(MAX_PATH, u'\0');
  // When the path is cut off, GetModuleFileNameW fills the whole buffer, so only a count below the
  // size means a complete path; otherwise the buffer doubles (260, then 520, and so on) and the
  // call is repeated.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, as_wide(buffer), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return Err(os_error_text(GetLastError()));
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return text::utf16_to_utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> parent_dir(std::string_view path) {
  const size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return std::nullopt;
  // "C:\orvik.exe" has the parent "C:\".
  if (sep == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  // A path such as "\orvik.exe" keeps its leading separator as its parent.
  if (sep == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, sep));
}

uint32_t current_process_id() {
  return GetCurrentProcessId();
}

}  // namespace orvik::files
