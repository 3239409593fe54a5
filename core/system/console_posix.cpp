/*
 * Standard streams on POSIX. Writes and reads loop over raw write and read on the descriptors,
 * retrying on EINTR, and read_stdin collects bytes until end of input.
 */
#include <unistd.h>

#include <cerrno>

#include "core/system/console.hpp"
#include "core/system/os_error.hpp"

namespace orvik::console {

// POSIX streams do no line-end translation, so there is nothing to switch.
void init_binary_streams() {}

bool write_all(Stream stream, std::string_view utf8) {
  const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  while (!utf8.empty()) {
    const ssize_t n = ::write(fd, utf8.data(), utf8.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    utf8.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_stdin(std::string& out, std::string& error) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = os_error_text(static_cast<uint32_t>(errno));
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace orvik::console
