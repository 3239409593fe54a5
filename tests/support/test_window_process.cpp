/*
 * Starts the test window program as a child process and learns its handles from the log it writes.
 * start gives each instance its own log named by process id and a counter, launches the program
 * with that log and the title, and waits up to ten seconds for the "ready " line. The hwnd, edit,
 * ok and cancel fields of that line become the public members. The wait helpers reread the whole
 * log every 20 ms, so every match is searched from the first line. The destructor ends the child
 * and deletes the log.
 */
#include "tests/support/test_window_process.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "core/text/unicode.hpp"

namespace orvik::test {
namespace {

// Reads the whole file in binary on each call; a missing or not yet created log gives no lines, so
// a poll just tries again.
std::vector<std::string> read_lines(const std::wstring& path) {
  std::vector<std::string> lines;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return lines;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  std::fclose(file);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Finds "name=0x" and parses the hex digits after it: in "ready hwnd=0x1a2 edit=0x3b4" with name
// "hwnd", parsing starts at at + 4 + 3 and stoull stops at the space, giving 0x1a2. A missing
// field gives null.
HWND handle_field(const std::string& line, std::string_view name) {
  const size_t at = line.find(std::string(name) + "=0x");
  if (at == std::string::npos) return nullptr;
  return reinterpret_cast<HWND>(std::stoull(line.substr(at + name.size() + 3), nullptr, 16));
}

}  // namespace

std::unique_ptr<TestWindowProcess> TestWindowProcess::start(std::wstring_view title,
                                                            std::wstring_view extra_args) {
  std::unique_ptr<TestWindowProcess> p(new TestWindowProcess());
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  static int counter = 0;
  p->log_path_ = std::wstring(dir) + L"orvik-test-window-" +
                 std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
                 L".log";
  // Removes a log left from an earlier process with the same id and counter, so its ready line
  // cannot be matched.
  DeleteFileW(p->log_path_.c_str());
  const std::u16string exe = text::utf8_to_utf16(ORVIK_TEST_WINDOW_EXE);
  std::wstring command = L"\"" + std::wstring(exe.begin(), exe.end()) + L"\" --log \"" +
                         p->log_path_ + L"\" --title \"" + std::wstring(title) + L"\" " +
                         std::wstring(extra_args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return nullptr;
  }
  // Only the process handle is kept, for the destructor.
  CloseHandle(pi.hThread);
  p->process_ = pi.hProcess;
  const std::string ready = p->wait_for_prefix("ready ", 10000);
  // Returning null destroys p, and its destructor terminates the child and deletes the log.
  if (ready.empty()) return nullptr;
  p->main = handle_field(ready, "hwnd");
  p->edit = handle_field(ready, "edit");
  p->ok = handle_field(ready, "ok");
  p->cancel = handle_field(ready, "cancel");
  return p;
}

TestWindowProcess::~TestWindowProcess() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  DeleteFileW(log_path_.c_str());
}

std::string TestWindowProcess::wait_for(const std::function<bool(const std::string&)>& match,
                                        int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A do-while, so the log is checked at least once even when timeout_ms is zero.
  do {
    for (const std::string& line : read_lines(log_path_)) {
      if (match(line)) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

std::string TestWindowProcess::wait_for_prefix(std::string_view prefix, int timeout_ms) const {
  return wait_for([&](const std::string& l) { return l.starts_with(prefix); }, timeout_ms);
}

bool TestWindowProcess::wait_for_line(std::string_view line, int timeout_ms) const {
  // Exact: an earlier, longer line with the same start must not end the wait.
  return !wait_for([&](const std::string& l) { return l == line; }, timeout_ms).empty();
}

}  // namespace orvik::test
