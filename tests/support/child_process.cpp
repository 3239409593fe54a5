/*
 * Starts a program as a child process with its standard streams on pipes, a chosen environment and
 * optional standard input, then collects its output, error text and exit status; it can also tell
 * whether a process id is still running. The Windows branch builds a quoted UTF-16 command line
 * and environment block for CreateProcessW and drains each pipe on its own thread, while the POSIX
 * branch uses posix_spawn and a poll loop. With stdout_lines set, reading stops after that many
 * lines and the pipe is closed, so the child's later writes fail. orvik_path returns whatever
 * set_orvik_path last stored, and is empty before that call.
 */
#include "tests/support/child_process.hpp"

#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "core/text/unicode.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
// The child's environment starts from this process's environment, read through this variable.
extern char** environ;
#endif

namespace orvik::test {
namespace {

// Shared by every test in the process.
std::string g_orvik_path;

// Cuts `text` after its `lines`-th line feed; false when it holds fewer.
bool keep_lines(std::string& text, size_t lines) {
  size_t end = 0;
  for (size_t i = 0; i < lines; ++i) {
    end = text.find('\n', end);
    if (end == std::string::npos) return false;
    ++end;
  }
  text.resize(end);
  return true;
}

}  // namespace

// Checks every 20 ms. A pid that is already gone, or never existed, returns true at once.
bool process_ends_within(long pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const std::string& orvik_path() {
  return g_orvik_path;
}
void set_orvik_path(std::string path) {
  g_orvik_path = std::move(path);
}

#ifdef _WIN32
namespace {

// Quoting that CommandLineToArgvW and the CRT undo exactly.
std::u16string quote_arg(const std::u16string& arg) {
  // An empty argument is still quoted, since it would otherwise vanish from the command line.
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  // Backslashes count only before a quote. For a\"b the run of one backslash before the quote
  // becomes three, giving "a\\\"b".
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so that they do not escape the closing quote.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string environment_block(const ChildOptions& options) {
  // The map keeps one value per name, in sorted order.
  std::map<std::u16string, std::u16string> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    const std::u16string entry(reinterpret_cast<const char16_t*>(p));
    // The search starts at 1 so that entries whose name itself begins with '=' keep it in the
    // name.
    const size_t eq = entry.find(u'=', 1);
    if (eq != std::u16string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  // An override with a value sets that variable, and one without a value removes it.
  for (const auto& [name, value] : options.env) {
    const std::u16string wname = text::utf8_to_utf16(name);
    if (value) {
      vars[wname] = text::utf8_to_utf16(*value);
    } else {
      vars.erase(wname);
    }
  }
  std::u16string out;
  // Each entry ends in a NUL, and one more NUL ends the whole block.
  for (const auto& [name, value] : vars) out += name + u"=" + value + u'\0';
  out.push_back(u'\0');
  return out;
}

// This process's console input (made when there is none), inheritable, with `text` typed on
// it. The child shares the console and reads it as its standard input.
HANDLE typed_console(const std::string& text, SECURITY_ATTRIBUTES* inherit) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, inherit, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    // No console with an input (Wine gives a program started from a pipe one without): a
    // console of our own, kept for the process's life, with our standard handles left as
    // they were.
    const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                             GetStdHandle(STD_ERROR_HANDLE)};
    (void)FreeConsole();
    (void)AllocConsole();
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     inherit, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the console input");
  }
  (void)FlushConsoleInputBuffer(in);
  std::vector<INPUT_RECORD> keys;
  for (const char16_t c : text::utf8_to_utf16(text)) {
    // Each character becomes a key-down and a key-up. A line feed is sent as Return with '\r', and
    // 0x1a is sent as Ctrl+Z; any other character has virtual key 0 and just its character.
    const bool enter = c == u'\n';
    const bool ctrl_z = c == 0x1a;
    for (const BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      key.bKeyDown = down;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = enter ? VK_RETURN : ctrl_z ? 'Z' : 0;
      key.uChar.UnicodeChar = enter ? L'\r' : static_cast<wchar_t>(c);
      key.dwControlKeyState = ctrl_z ? LEFT_CTRL_PRESSED : 0;
      keys.push_back(record);
    }
  }
  DWORD written = 0;
  if (!WriteConsoleInputW(in, keys.data(), static_cast<DWORD>(keys.size()), &written)) {
    CloseHandle(in);
    throw std::runtime_error("cannot type on the console");
  }
  return in;
}

// Reads to the end (or to the last line wanted) and closes the pipe.
void drain(HANDLE h, std::string* out, std::optional<size_t> lines) {
  // When enough lines have arrived, reading stops and the handle closes, so the child's later
  // writes to the pipe fail.
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
    out->append(buf, n);
    if (lines && keep_lines(*out, *lines)) break;
  }
  CloseHandle(h);
}

}  // namespace

bool process_alive(long pid) {
  // Failing to open the process counts as not alive. WAIT_TIMEOUT means the process handle is not
  // yet signalled, so the process is still running.
  const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Every pipe end is created inheritable. The parent's own ends are then made non-inheritable so
  // that the child holds only its side; a child holding in_w would never see the end of its input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  if (!CreatePipe(&in_r, &in_w, &sa, 0) || !CreatePipe(&out_r, &out_w, &sa, 0) ||
      !CreatePipe(&err_r, &err_w, &sa, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

  std::u16string cmdline;
  for (const std::string& a : argv) {
    if (!cmdline.empty()) cmdline += u' ';
    cmdline += quote_arg(text::utf8_to_utf16(a));
  }
  std::u16string env = environment_block(options);
  // With a limit of zero lines, the read end is closed before the child starts, so every write the
  // child makes to its output fails.
  if (options.stdout_lines == 0u) {
    CloseHandle(out_r);
    out_r = nullptr;
  }
  HANDLE other_stdin = INVALID_HANDLE_VALUE;
  // Standard input is a write-only NUL device, a console with typed keys, or else the pipe.
  if (options.stdin_write_only) {
    other_stdin = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
    if (other_stdin == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW(NUL) failed");
  } else if (options.console_typing) {
    other_stdin = typed_console(*options.console_typing, &sa);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = other_stdin != INVALID_HANDLE_VALUE ? other_stdin : in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  const std::u16string app = text::utf8_to_utf16(argv.at(0));
  const std::u16string cwd16 = text::utf8_to_utf16(options.cwd);
  const std::wstring win32_cwd(cwd16.begin(), cwd16.end());
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(app.c_str()),
                      reinterpret_cast<wchar_t*>(cmdline.data()), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(),
                      options.cwd.empty() ? nullptr : win32_cwd.c_str(), &si, &pi)) {
    throw std::runtime_error("CreateProcessW failed for " + argv[0]);
  }
  // The parent drops the child's ends so that the reads reach end of file once the child exits.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (other_stdin != INVALID_HANDLE_VALUE) CloseHandle(other_stdin);
  ChildResult result;
  std::thread out_thread;
  if (out_r != nullptr) out_thread = std::thread(drain, out_r, &result.out, options.stdout_lines);
  // Both pipes are read at once, so a child that fills one pipe cannot stall while the parent
  // waits on the other.
  std::thread err_thread(drain, err_r, &result.err, std::nullopt);
  DWORD written = 0;
  // The input is written whole and then closed, so the child sees the end of its input.
  if (!options.stdin_text.empty()) {
    WriteFile(in_w, options.stdin_text.data(), static_cast<DWORD>(options.stdin_text.size()),
              &written, nullptr);
  }
  CloseHandle(in_w);
  // A reader that misses the end of typed input would wait for more keys for ever.
  if (options.console_typing && WaitForSingleObject(pi.hProcess, 30000) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 0xDEAD);
  }
  if (out_thread.joinable()) out_thread.join();
  err_thread.join();
  // The status is the child's exit code as it stands.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

#else

bool process_alive(long pid) {
  // The state letter sits two characters after the last ')', because the command name in
  // parentheses may itself hold ')'. A zombie ('Z') or a missing file counts as not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_write_only) {
    // Descriptor 0 is open for writing only, so the child's reads from it fail.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (options.stdout_file.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    // Without O_CREAT the file must already exist.
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  if (options.stdout_lines == 0u) {  // before the start: every write then fails
    close(out[0]);
    out[0] = -1;
  }
  // File actions run in order, so these closes follow the dup2s and leave the child only 0, 1 and
  // 2. Otherwise a child holding in[1] would never see the end of its input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    // Entries without '=' are dropped, and a name that appears twice keeps its last value.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : vars) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const char pointers, so the arguments are copied into strings it may
  // point into.
  std::vector<std::string> argv_copy = argv;
  for (std::string& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // These ends are closed before rc is checked.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0)
    throw std::runtime_error("posix_spawn failed for " + argv[0] + ": " + std::strerror(rc));

  // Writing happens on its own thread, so a child that writes a lot of output before reading its
  // input cannot deadlock with the read loop. A failed write stops the writing, and the pipe is
  // still closed.
  std::thread writer([fd = in[1], text = options.stdin_text] {
    size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = write(fd, text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(fd);
  });
  ChildResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // poll ignores entries with a negative fd, so with stdout closed only stderr is watched.
  int open_count = out[0] < 0 ? 1 : 2;
  while (open_count > 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) sinks[i]->append(buf, static_cast<size_t>(n));
      const bool enough =
          n > 0 && i == 0 && options.stdout_lines && keep_lines(result.out, *options.stdout_lines);
      if (n <= 0 || enough) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus its number; SIGPIPE (13) gives 141.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#endif

}  // namespace orvik::test
