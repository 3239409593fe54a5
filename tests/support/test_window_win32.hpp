/*
 * Header-only helpers for the Windows tests: UTF-8 to UTF-16 conversion, the test binary's folder
 * and the temp folder, running a command line to completion, polling until a condition holds, and
 * TestWindow. TestWindow starts test_window.exe from the test binary's folder with its own log
 * file. Its constructor blocks until a "ready " line appears or 15 seconds pass, then takes hwnd
 * from that line. lines, has_line and wait_line reread the whole log on every call, and the
 * destructor ends the process if it still runs and removes the log.
 */
#pragma once
// Drives tests/wine/apps/test_window.exe from the Windows tests: starts it beside the test
// binary, waits for its "ready" line and reads the messages it logs.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text/unicode.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"

namespace orvik::test {

inline std::u16string wide(std::string_view s) {
  return text::utf8_to_utf16(s);
}
inline const wchar_t* w(const std::u16string& s) {
  return win32::as_wide(s);
}

// The folder of the running test binary, with a trailing backslash.
inline std::u16string binary_dir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string dir(reinterpret_cast<const char16_t*>(path), n);
  // find_last_of gives npos when there is no backslash, and npos + 1 wraps to 0, giving an empty
  // folder; "C:\t\app.exe" gives "C:\t\".
  return dir.substr(0, dir.find_last_of(u'\\') + 1);
}

inline std::u16string temp_dir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::u16string(reinterpret_cast<const char16_t*>(path), n);
}

// Runs a program with the given command line and waits for it; its exit code.
inline DWORD run_and_wait(std::u16string command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &startup, &info)) {
    // 0xFFFFFFFF marks a program that could not be started, and it is also what remains if the
    // exit code cannot be read.
    return 0xFFFFFFFF;
  }
  // Both handles close when the function returns.
  const win32::UniqueHandle process(info.hProcess), thread(info.hThread);
  // Waits at most 10 s; a program still running then is reported by GetExitCodeProcess as
  // STILL_ACTIVE instead of an exit code.
  WaitForSingleObject(info.hProcess, 10000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(info.hProcess, &code);
  return code;
}

// Polls `done` every 20 ms until it holds or `limit` passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // done is tested before the deadline, so a condition that holds just as time runs out still
  // counts; a 5000 ms limit allows roughly 250 polls.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TestWindow {
 public:
  explicit TestWindow(const std::string& title) {
    // The process id and this serial keep the logs of parallel test processes and of successive
    // windows apart.
    static int serial = 0;
    log_path_ = temp_dir() + wide("orvik-test-window-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(++serial) + ".log");
    // Removes any stale log with this name, so an old ready line cannot be taken for this
    // window's.
    DeleteFileW(w(log_path_));
    std::u16string command = u"\"" + binary_dir() + u"test_window.exe\" --log \"" + log_path_ +
                             u"\" --title \"" + wide(title) + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(command.data()), nullptr, nullptr, FALSE,
                       0, nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      CloseHandle(info.hThread);
      pid = info.dwProcessId;
    }
    // The result is not checked: if no ready line arrives, hwnd stays null.
    eventually([&] { return has_line("ready "); }, std::chrono::milliseconds(15000));
    for (const std::string& line : lines()) {
      if (line.starts_with("ready ")) {
        // Parses the hex digits after "hwnd="; if several ready lines exist, the last one wins.
        hwnd =
            reinterpret_cast<HWND>(std::stoull(line.substr(line.find("hwnd=") + 5), nullptr, 16));
      }
    }
  }
  ~TestWindow() {
    if (process_) {
      // A zero wait that times out means the process still runs; only then is it terminated, so a
      // window the test closed keeps its own exit.
      if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.get(), 0);
      WaitForSingleObject(process_.get(), 5000);
    }
    DeleteFileW(w(log_path_));
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::vector<std::string> lines() const {
    std::ifstream in(text::utf16_to_utf8(log_path_), std::ios::binary);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  bool has_line(const std::string& prefix) const {
    for (const std::string& line : lines()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }
  bool wait_line(const std::string& prefix) const {
    return eventually([&] { return has_line(prefix); });
  }
  // True only if the process ended within ms milliseconds.
  bool exited(DWORD ms) const { return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }

  HWND hwnd = nullptr;
  DWORD pid = 0;

 private:
  std::u16string log_path_;
  win32::UniqueHandle process_;
};

}  // namespace orvik::test
