/*
 * Standard streams on Windows. Each call asks GetConsoleMode whether the handle is a console. A
 * console gets UTF-16 through WriteConsoleW and ReadConsoleW, and anything else, such as a pipe or
 * file, gets the UTF-8 bytes through WriteFile and ReadFile. Typed input passes through
 * ConsoleInputText, so a Ctrl+Z at a line start ends it.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "core/system/console.hpp"
#include "core/system/console_input.hpp"
#include "core/system/os_error.hpp"
#include "core/text/unicode.hpp"

namespace orvik::console {

void init_binary_streams() {
  // Without binary mode the C runtime turns "\n" into "\r\n" on output.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The --verbose log colours with ANSI sequences; a console shows them only with virtual
  // terminal processing on (a failure leaves the console as it was).
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool write_all(Stream stream, std::string_view utf8) {
  HANDLE h = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const std::u16string wide = text::utf8_to_utf16(utf8);
    const auto* p = reinterpret_cast<const wchar_t*>(wide.data());
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      // At most 8192 units per write. For example, with 8193 units left and a high surrogate at
      // unit 8192, 8191 units go first, keeping the pair together.
      DWORD chunk = static_cast<DWORD>(left > 8192 ? 8192 : left);
      // Never split a surrogate pair between two writes.
      if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
      if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return false;
      // Advances by what the console took, which may be less than the chunk.
      p += written;
      left -= written;
    }
    return true;
  }
  while (!utf8.empty()) {
    DWORD written = 0;
    // Pipes and files take at most 1 MiB per WriteFile call.
    const DWORD chunk = static_cast<DWORD>(utf8.size() > (1u << 20) ? (1u << 20) : utf8.size());
    if (!WriteFile(h, utf8.data(), chunk, &written, nullptr) || written == 0) return false;
    utf8.remove_prefix(written);
  }
  return true;
}

namespace {

// Typed input: read as UTF-16, so that text outside the console's code page arrives intact.
bool read_console(HANDLE h, std::string& out, std::string& error) {
  ConsoleInputText input;
  wchar_t buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadConsoleW(h, buf, sizeof buf / sizeof buf[0], &n, nullptr)) {
      error = os_error_text(GetLastError());
      return false;
    }
    // Zero units read or a Ctrl+Z ends the loop. The text gathered so far is converted once, after
    // the loop.
    if (n == 0 || !input.add(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n))) {
      break;
    }
  }
  out += input.utf8();
  return true;
}

}  // namespace

bool read_stdin(std::string& out, std::string& error) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return read_console(h, out, error);
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = GetLastError();
      // A writer that closed its end of the pipe means end of input, not an error.
      if (err == ERROR_BROKEN_PIPE) return true;
      error = os_error_text(err);
      return false;
    }
    if (n == 0) return true;
    out.append(buf, n);
  }
}

}  // namespace orvik::console
