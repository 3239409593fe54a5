// A stand-in for the MCP server executable, for tests only (never shipped): it answers the
// methods that `verify` calls with a pretend headless browser, one JSON reply per line.
// ORVIK_MCP_STANDIN_FAULT picks one misbehaviour:
//   policy       the session policy is "foreground"
//   port         the browser launch answers its port as text
//   tabs         the third tab opened answers without a tab id
//   ignore-stop  the emergency stop changes nothing
//   cursor       the cursor moves between state samples
//   blocking     a wait blocks every later request until it is done
//   exit         the server exits on its first request without answering
//   deep         every session-state reply follows a copy of it whose cursor is nested
//                200,000 levels deep (a line the client must skip)
//   linger       the server starts a copy that only sleeps (as a browser would live on) and
//                keeps running for a minute after its input ends
//   click-ok     a click answers "ok" as 1 rather than true
//   screenshot   a tab screenshot is a JPEG in Base64
//   second-start the first server moves its own program away once initialised, so no
//                second server can start from the same path
//   second-text  the typing into browser "w" (the second server's) is lost
//   second-close closing browser "w" ends the server at once, without a reply
//   flood        the initialize reply follows lines holding 1 (50 MiB of them) and comes twice
//   carriage-returns
//                the initialize reply follows one line of 50 MiB of carriage returns
//   endless      the server starts a copy that only sleeps and answers initialize with a line
//                that never ends
// ORVIK_MCP_STANDIN_WAIT_MS shortens "orvik_wait" (default: the ms asked for).
// ORVIK_MCP_STANDIN_FLOOD_MIB sets the MiB that "flood" and "carriage-returns" write.
// ORVIK_MCP_STANDIN_PID_FILE names a file to which the server appends its process id, and that
// of the copy "linger" or "endless" starts, one per line.
// The method "standin_exit" ends the server at once, without a reply; "standin_pipes" answers
// how many pipe descriptors the server holds besides its standard streams and "standin_sigpipe"
// whether SIGPIPE is ignored (both native only);
// "standin_spawn" starts a copy of the server that only sleeps (as a browser would live on)
// and answers its process id. With the argument --idle the program only sleeps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif
#include <filesystem>

namespace {

using nlohmann::json;

constexpr std::string_view kPage =
    "<!doctype html><body><input id=\"f\"><button id=\"b\"\n"
    "onclick=\"document.getElementById('o').innerText='OK:'+f.value\">go</button>\n"
    "<div id=\"o\">-</div></body>";

std::string fault() {
  const char* value = std::getenv("ORVIK_MCP_STANDIN_FAULT");
  return value ? value : "";
}

std::mutex g_out;
void write_text(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
void write_line(const json& value) {
  write_text(value.dump() + "\n");
}

// The reply with its cursor nested far too deep; written as text, since dumping such a value
// would recurse as deep.
void write_deep_copy(json reply) {
  constexpr size_t kLevels = 200'000;
  reply["result"]["cursor"] = "DEEP";
  std::string line = reply.dump() + "\n";
  line.replace(line.find("\"DEEP\""), 6, std::string(kLevels, '[') + std::string(kLevels, ']'));
  write_text(line);
}

// What "flood" and "carriage-returns" write before the initialize reply.
void write_flood(const std::string& f) {
  const char* mib_text = std::getenv("ORVIK_MCP_STANDIN_FLOOD_MIB");
  const size_t mib = mib_text != nullptr ? std::strtoul(mib_text, nullptr, 10) : 50;
  std::string mib_of_output;
  if (f == "flood") {
    for (size_t i = 0; i < size_t{1} << 19; ++i) mib_of_output += "1\n";
  } else if (f == "carriage-returns") {
    mib_of_output.assign(size_t{1} << 20, '\r');
  } else {
    return;
  }
  for (size_t i = 0; i < mib; ++i) write_text(mib_of_output);
  if (f == "carriage-returns") write_text("\n");
}

// Writes one line without end, until the client has gone.
[[noreturn]] void write_endless_line() {
  const std::string part(size_t{1} << 16, 'x');
  write_text("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"");
  while (!std::ferror(stdout)) write_text(part);
  std::exit(0);
}

json reply(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}
json error_reply(const json& id, int code, std::string message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The page a file URL names, as the browser would read it; empty when it cannot be read.
std::string read_page(const std::string& url) {
  if (url.rfind("file://", 0) != 0) return {};
  std::string raw = url.substr(7);
  std::string path;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
      i += 2;
    } else if (raw[i] == '#' || raw[i] == '?') {
      break;  // a fragment or query: not part of the file's path
    } else {
      path.push_back(raw[i]);
    }
  }
#ifdef _WIN32
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  std::ifstream in(std::filesystem::path(wide), std::ios::binary);
#else
  std::ifstream in(path, std::ios::binary);
#endif
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts this program again with --idle; its process id, or 0.
long spawn_idle_copy() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 0;
  std::wstring command = L"\"" + std::wstring(self) + L"\" --idle";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(info.dwProcessId);
#else
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char idle[] = "--idle";
  char* argv[] = {self.data(), idle, nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : 0;
#endif
}

// This program's own file.
std::filesystem::path own_path() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n));
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

struct Tab {
  std::string field;
  std::string output = "-";
};

struct Server {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, Tab>> browsers;
  int tabs_opened = 0;
  int state_calls = 0;
  int launches = 0;
  bool stopped = false;
};

json handle(Server& s, const std::string& method, const json& params, const json& id) {
  std::lock_guard lock(s.mutex);
  const std::string f = fault();
  if (method == "initialize") {
    if (f == "second-start") {
      const std::filesystem::path self = own_path();
      std::filesystem::path moved = self;
      moved += ".moved";
      std::error_code ignored;
      std::filesystem::rename(self, moved, ignored);
    }
    return reply(id, {{"protocolVersion", "2024-11-05"}, {"serverInfo", {{"name", "standin"}}}});
  }
  if (method == "orvik_session_state") {
    const int moved = f == "cursor" ? s.state_calls : 0;
    ++s.state_calls;
    return reply(id, {{"foreground_hwnd", 65552},
                      {"cursor", {{"x", 100 + moved}, {"y", 200}}},
                      {"policy", f == "policy" ? "foreground" : "background"},
                      {"stopped", s.stopped}});
  }
  if (method == "orvik_stop") {
    if (f != "ignore-stop") s.stopped = true;
    return reply(id, {{"ok", true}});
  }
  if (method == "orvik_reset") {
    s.stopped = false;
    return reply(id, {{"ok", true}});
  }
  if (s.stopped) return error_reply(id, -32000, "emergency stop engaged");
  const std::string browser = params.value("browser", params.value("id", std::string()));
  if (method == "orvik_browser_launch") {
    s.browsers[browser];
    const int port = 9222 + s.launches++;
    return reply(id, {{"port", f == "port" ? json(std::to_string(port)) : json(port)}});
  }
  if (method == "orvik_browser_close") {
    if (f == "second-close" && browser == "w") std::exit(0);
    s.browsers.erase(browser);
    return reply(id, {{"ok", true}});
  }
  const auto b = s.browsers.find(browser);
  if (b == s.browsers.end()) return error_reply(id, -32001, "no such browser");
  if (method == "orvik_tab_open") {
    if (read_page(params.value("url", "")) != kPage)
      return error_reply(id, -32002, "page not found");
    const int n = ++s.tabs_opened;
    if (f == "tabs" && n == 3) return reply(id, json::object());
    const std::string tab = browser + "-" + std::to_string(n);
    b->second[tab];
    return reply(id, {{"tab", tab}});
  }
  const auto t = b->second.find(params.value("tab", ""));
  if (t == b->second.end()) return error_reply(id, -32003, "no such tab");
  if (method == "orvik_tab_type") {
    t->second.field = params.value("text", "");
    if (f == "second-text" && browser == "w") t->second.field.clear();
    return reply(id, {{"ok", true}});
  }
  if (method == "orvik_tab_click") {
    t->second.output = "OK:" + t->second.field;
    if (f == "click-ok") return reply(id, {{"ok", 1}});
    return reply(id, {{"ok", true}});
  }
  if (method == "orvik_tab_text") return reply(id, {{"text", t->second.output}});
  if (method == "orvik_tab_screenshot") {
    if (f == "screenshot") return reply(id, {{"png_base64", "/9j/4AAQSkZJRgABAQAAAQABAAD"}});
    return reply(id, {{"png_base64",
                       "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2"
                       "OUAAAAABJRU5ErkJggg=="}});
  }
  return error_reply(id, -32601, "method not found");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--idle") {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
#ifdef _WIN32
  const long own_pid = static_cast<long>(GetCurrentProcessId());
#else
  const long own_pid = static_cast<long>(getpid());
#endif
  const long copy_pid = fault() == "linger" || fault() == "endless" ? spawn_idle_copy() : 0;
  if (const char* pid_file = std::getenv("ORVIK_MCP_STANDIN_PID_FILE")) {
    std::ofstream pids(pid_file, std::ios::app);
    pids << own_pid << '\n';
    if (copy_pid != 0) pids << copy_pid << '\n';
  }
  Server server;
  write_line("stand-in MCP server ready");  // a line that is JSON but no reply
  std::fputs("not json: diagnostics on standard output\n", stdout);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) continue;
    if (fault() == "exit") return 3;
    const std::string method = request.value("method", "");
    const json id = request.value("id", json());
    const json params = request.value("params", json::object());
    if (method == "standin_exit") return 0;
    if (method == "standin_spawn") {
      write_line(reply(id, {{"pid", spawn_idle_copy()}}));
      continue;
    }
#ifndef _WIN32
    if (method == "standin_pipes") {
      int pipes = 0;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        if (fd.path().filename() == "0" || fd.path().filename() == "1") continue;
        std::error_code ec;
        pipes += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("pipe:");
      }
      write_line(reply(id, {{"pipes", pipes}}));
      continue;
    }
    if (method == "standin_sigpipe") {
      struct sigaction action {};
      sigaction(SIGPIPE, nullptr, &action);
      write_line(reply(id, {{"ignored", action.sa_handler == SIG_IGN}}));
      continue;
    }
#endif
    if (method == "orvik_wait") {
      int ms = params.value("ms", 0);
      if (const char* override_ms = std::getenv("ORVIK_MCP_STANDIN_WAIT_MS"))
        ms = std::atoi(override_ms);
      const auto answer = [id, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        write_line(reply(id, {{"ok", true}}));
      };
      if (fault() == "blocking") {
        answer();
      } else {
        std::thread(answer).detach();
      }
      continue;
    }
    if (method == "initialize") {
      if (fault() == "endless") write_endless_line();
      write_flood(fault());
    }
    const json answer = handle(server, method, params, id);
    if (fault() == "deep" && method == "orvik_session_state") write_deep_copy(answer);
    write_line(answer);
    if (fault() == "flood" && method == "initialize") write_line(answer);
  }
  if (fault() == "linger") std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}
