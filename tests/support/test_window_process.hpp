#pragma once
// Windows tests: runs tests/wine/apps/test_window.exe as a separate process and reads its
// event log.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvik::test {

class TestWindowProcess {
 public:
  // Starts the program and waits for its "ready" line; null when it does not come up.
  // `extra_args` are passed on as written (e.g. L"--text \"Search here\"").
  static std::unique_ptr<TestWindowProcess> start(std::wstring_view title = L"Orvik Test Window",
                                                  std::wstring_view extra_args = L"");
  ~TestWindowProcess();
  TestWindowProcess(const TestWindowProcess&) = delete;
  TestWindowProcess& operator=(const TestWindowProcess&) = delete;

  // Waits until a log line equals `line`.
  bool wait_for_line(std::string_view line, int timeout_ms = 5000) const;
  // Waits until a log line starts with `prefix`; the whole line, or "" at the time limit.
  std::string wait_for_prefix(std::string_view prefix, int timeout_ms = 5000) const;

  HWND main = nullptr;
  HWND edit = nullptr;
  HWND ok = nullptr;
  HWND cancel = nullptr;

 private:
  TestWindowProcess() = default;
  // The first log line that `match` accepts, or "" at the time limit.
  std::string wait_for(const std::function<bool(const std::string&)>& match, int timeout_ms) const;
  std::wstring log_path_;
  HANDLE process_ = nullptr;
};

}  // namespace orvik::test
