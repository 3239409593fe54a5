/*
 * Implements ProcessBackend with system calls: CreateProcessW with the command line alone,
 * RegGetValueW for an App Paths default value, and GetFileAttributesW for file checks.
 * system_process_backend hands out one instance that is never destroyed.
 */
#include <windows.h>

#include "core/process/manager.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"

namespace orvik::process {
namespace {

using win32::as_wide;

class Win32Process final : public ProcessBackend {
 public:
  Result<uint32_t, uint32_t> create_process(std::u16string command_line) override {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The buffer is writable and zero-terminated: the system may modify it.
    if (!CreateProcessW(nullptr, as_wide(command_line), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
      // A missing program thus becomes 0x80070002.
      return Err(hresult_from_win32(GetLastError()));
    }
    const win32::UniqueHandle process(info.hProcess);
    // The handles are only closed; the process keeps running and is not waited for.
    const win32::UniqueHandle thread(info.hThread);  // closed first
    return static_cast<uint32_t>(info.dwProcessId);
  }

  std::optional<std::u16string> default_value(Hive hive, std::u16string_view key_view) override {
    const HKEY root = hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::u16string key(key_view);
    DWORD size = 0;
    if (RegGetValueW(root, as_wide(key), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
      return std::nullopt;
    }
    // size is in bytes. A 10-byte value gives (10 + 1) / 2 + 1 = 6 units, room for the text plus a
    // zero unit even for an odd byte count.
    std::u16string value((size + 1) / 2 + 1, u'\0');
    DWORD read = size;
    if (RegGetValueW(root, as_wide(key), nullptr, RRF_RT_REG_SZ, nullptr, as_wide(value), &read) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  bool is_file(std::u16string_view path_view) override {
    const std::u16string path(path_view);
    const DWORD attributes = GetFileAttributesW(as_wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

}  // namespace

ProcessBackend& system_process_backend() {
  static Win32Process* backend = new Win32Process();
  return *backend;
}

}  // namespace orvik::process
