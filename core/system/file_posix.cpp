/*
 * Whole-file read and write on POSIX descriptors. Both loop until done, retry on EINTR and close
 * the descriptor on every path after a successful open. errno is reported through os_error_text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system/file.hpp"
#include "core/system/os_error.hpp"

namespace orvik::file {

Result<std::string, std::string> read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(os_error_text(static_cast<uint32_t>(errno)));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;  // a folder opens and then fails here with EISDIR
      ::close(fd);
      return Err(os_error_text(static_cast<uint32_t>(error)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void, std::string> write_all(const std::filesystem::path& path,
                                    std::span<const uint8_t> bytes) {
  // The 0666 mode is filtered by the umask, and O_TRUNC drops any earlier contents.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err(os_error_text(static_cast<uint32_t>(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero sets no errno, so EIO is reported in its place.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return Err(os_error_text(static_cast<uint32_t>(error)));
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  // close can report a write error held back until now, so its failure is returned too.
  if (::close(fd) != 0) return Err(os_error_text(static_cast<uint32_t>(errno)));
  return {};
}

}  // namespace orvik::file
