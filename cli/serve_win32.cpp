/*
 * Implements the serve backend with Win32 calls. It reads the module path, reads PATH through the
 * wide API and converts it to UTF-8, and checks existence through file attributes. CreateProcessW
 * starts the child with inherited standard handles, and the backend waits for its exit code with
 * no time limit. The process and thread handles are held in owning wrappers, so both are closed on
 * every return after the child starts.
 */
#include <windows.h>

#include "cli/serve.hpp"
#include "core/system/file.hpp"
#include "core/text/unicode.hpp"
#include "core/win32/handles.hpp"

namespace orvik::cli {
namespace {

std::string from_wide(const std::wstring& wide) {
  return text::utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

class Win32ServeBackend final : public ServeBackend {
 public:
  std::optional<std::filesystem::path> own_executable() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::nullopt;
      // A truncating call returns the full buffer size, so n equal to the size means grow and
      // retry. Doubling from MAX_PATH (260) gives up once a buffer of at least 32768 characters is
      // still too small.
      if (n < buffer.size()) {
        buffer.resize(n);
        return std::filesystem::path(buffer);
      }
      if (buffer.size() >= 32768) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string search_path() override {
    // The first call returns the size needed including the terminator; 0 means PATH is unset or
    // unreadable, which gives empty text.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), size);
    // On success n excludes the terminator. If PATH grew between the two calls, n is the larger
    // size now needed, and the value is dropped to empty instead of keeping the old buffer.
    value.resize(n < size ? n : 0);
    return from_wide(value);
  }

  bool exists(const std::filesystem::path& path) override {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  Result<uint32_t, std::string> run_and_wait(const std::filesystem::path& program) override {
    // The application name is given explicitly, so the command line's quoted first word is
    // only what the child sees as its argv[0], never a search.
    std::wstring command_line = L"\"" + program.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Inheriting handles together with STARTF_USESTDHANDLES passes this console's standard handles
    // to the child; a null environment and folder make it inherit both.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
      return Err(file::os_error_text(GetLastError()));
    }
    const win32::UniqueHandle process(info.hProcess);
    const win32::UniqueHandle thread(info.hThread);
    // Serve blocks here until the server exits, however long that takes.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return Err(file::os_error_text(GetLastError()));
    return static_cast<uint32_t>(code);
  }
};

}  // namespace

ServeBackend& system_serve_backend() {
  static Win32ServeBackend backend;
  return backend;
}

}  // namespace orvik::cli
