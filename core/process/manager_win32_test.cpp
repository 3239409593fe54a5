#include <gtest/gtest.h>

#include "core/process/manager.hpp"
#include "core/system/windows.hpp"
#include "tests/support/test_window_win32.hpp"

namespace orvik::process {
namespace {

using test::w;

// A copy of test_window.exe at a path with blanks, and a decoy program where the system would
// look first if the path were passed unquoted ("...\orvik launch\app.exe" for
// "...\orvik launch\app dir\app.exe").
struct SpacedProgram {
  SpacedProgram() {
    root = test::temp_dir() + u"orvik launch " + test::wide(std::to_string(GetCurrentProcessId()));
    CreateDirectoryW(w(root), nullptr);
    CreateDirectoryW(w(root + u"\\app dir"), nullptr);
    path = root + u"\\app dir\\app.exe";
    decoy = root + u"\\app.exe";
    CopyFileW(w(test::binary_dir() + u"test_window.exe"), w(path), FALSE);
    CopyFileW(w(test::binary_dir() + u"minimal_console.exe"), w(decoy), FALSE);
    // The prefix the system tries first for an unquoted path: "<root-before-blank>.exe".
    prefix_decoy = root.substr(0, root.find(u"orvik launch") + 5) + u".exe";
    CopyFileW(w(test::binary_dir() + u"minimal_console.exe"), w(prefix_decoy), FALSE);
  }
  ~SpacedProgram() {
    DeleteFileW(w(path));
    DeleteFileW(w(decoy));
    DeleteFileW(w(prefix_decoy));
    RemoveDirectoryW(w(root + u"\\app dir"));
    RemoveDirectoryW(w(root));
  }
  std::u16string root, path, decoy, prefix_decoy;
};

// The test window started by `pid` shows up, and is closed again.
bool test_window_of(uint32_t pid) {
  windows::WindowManager manager(windows::system_window_backend(), system_clock(),
                                 [] { return true; });
  HWND found = nullptr;
  test::eventually([&] {
    for (const windows::WindowRecord& r : manager.list_windows()) {
      if (r.pid == pid) found = reinterpret_cast<HWND>(r.hwnd);
    }
    return found != nullptr;
  });
  if (found != nullptr) PostMessageW(found, WM_CLOSE, 0, 0);
  return found != nullptr;
}

TEST(Win32Launch, PathWithBlanksStartsTheNamedProgram) {
  SpacedProgram program;
  const CoreResult<uint32_t> pid = launch(text::utf16_to_utf8(program.path));
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_TRUE(test_window_of(*pid));

  // Unquoted, the system's own rules run the decoy, a console program that exits at once.
  const CoreResult<uint32_t> raw = spawn_command_line(text::utf16_to_utf8(program.path));
  ASSERT_TRUE(raw);
  const win32::UniqueHandle started(OpenProcess(SYNCHRONIZE, FALSE, *raw));
  EXPECT_TRUE(!started || WaitForSingleObject(started.get(), 5000) == WAIT_OBJECT_0);
}

TEST(Win32Launch, AppPathsEntryOfTheCurrentUser) {
  SpacedProgram program;
  const std::u16string key = std::u16string(kAppPathsKey) + u"orvik-wine-test-" +
                             test::wide(std::to_string(GetCurrentProcessId())) + u".exe";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, w(key), nullptr, REG_SZ, w(program.path),
                            static_cast<DWORD>((program.path.size() + 1) * 2)),
            ERROR_SUCCESS);
  const CoreResult<uint32_t> pid =
      launch("orvik-wine-test-" + std::to_string(GetCurrentProcessId()));
  RegDeleteTreeW(HKEY_CURRENT_USER, w(key));
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_TRUE(test_window_of(*pid));
}

TEST(Win32Launch, MissingProgramReportsCreateProcess) {
  EXPECT_EQ(launch("C:\\orvik\\missing\\app.exe").error().message().substr(0, 17),
            "Win32 error 0x800");
  EXPECT_EQ(launch("orvik-surely-not-registered").error().message(),
            "Win32 error 0x80070002 in CreateProcessW");
}

}  // namespace
}  // namespace orvik::process
