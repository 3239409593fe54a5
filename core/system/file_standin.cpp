// POSIX file writes for the native build.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/system/file.hpp"

namespace orvik::file {

// Formats an errno value as strerror's text followed by the code, for example "<message> (os error
// 13)" for 13.
std::string os_error_text(uint32_t code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) +
         ")";
}

// The same descriptor loop as the POSIX build: it retries EINTR, treats a zero-byte write as EIO,
// closes on every path and returns an error from close as well.
Result<void, std::string> write_all(const std::filesystem::path& path,
                                    std::span<const uint8_t> bytes) {
  // A newly created file gets mode 0666 less the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err(os_error_text(static_cast<uint32_t>(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return Err(os_error_text(static_cast<uint32_t>(error)));
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return Err(os_error_text(static_cast<uint32_t>(errno)));
  return {};
}

}  // namespace orvik::file
