/*
 * POSIX versions of the file helpers. Each path is copied into a terminated string and passed
 * straight to the system call, with success reported as a bool. The temporary directory falls back
 * to /tmp, and the executable path is read from the /proc/self/exe link.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/system/files.hpp"
#include "core/system/os_error.hpp"

namespace orvik::files {

bool exists(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0;
}

bool remove_file(std::string_view path) {
  return ::unlink(std::string(path).c_str()) == 0;
}

std::string temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one both give /tmp.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string join(std::string_view dir, std::string_view file) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out + std::string(file);
}

Result<std::string, std::string> current_exe() {
  std::string buffer(4096, '\0');
  // readlink adds no terminator, so the buffer is cut to the byte count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) {
    return Err(os_error_text(static_cast<uint32_t>(errno)));
  }
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::optional<std::string> parent_dir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  // Trailing slashes are already stripped, so "/a/b/" gives "/a"; a path with no slash, and the
  // root itself, have no parent.
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  // A file at the root, such as "/a", has "/" as its parent, not an empty string.
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

uint32_t current_process_id() {
  return static_cast<uint32_t>(::getpid());
}

}  // namespace orvik::files
