#pragma once
// The process's standard streams. Output is UTF-8 with bare "\n" line ends in both builds;
// on a Windows console the text is written as UTF-16 so it shows correctly whatever the
// console's code page.
#include <string>
#include <string_view>

namespace orvik::console {

enum class Stream { Out, Err };

// Puts the streams in binary mode (no "\n" -> "\r\n" translation); call once at start-up.
void init_binary_streams();
[[nodiscard]] bool write_all(Stream stream, std::string_view utf8);
// Reads all of standard input: bytes from a pipe or file; typed at a Windows console, the text
// as UTF-8 (see console_input.hpp). False on a read error, with os_error_text in `error`.
[[nodiscard]] bool read_stdin(std::string& out, std::string& error);

// Writes to standard output; a failure is the fatal stop (status 101).
void print(std::string_view utf8);
// Writes the message to standard error, ends the process's own threads within their bound
// (core/runtime/process_threads.hpp), runs the clean-up of every live CleanupGuard and ends the
// process at once with status 101. From any thread.
[[noreturn]] void fatal(std::string_view message);

}  // namespace orvik::console
