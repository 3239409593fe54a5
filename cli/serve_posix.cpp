/*
 * Implements the serve backend with POSIX calls. It reads its own path from /proc/self/exe, reads
 * PATH from the environment and checks existence with stat. It starts the child with posix_spawn
 * on the inherited environment and waits for it. The spawn attributes put SIGPIPE back to its
 * default action in the child, and a death by signal is reported as 128 plus the signal number.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/serve.hpp"
#include "core/process/spawn_posix.hpp"
#include "core/system/os_error.hpp"
#include "core/text/unicode.hpp"

extern char** environ;

namespace orvik::cli {
namespace {

// Spawn attributes that give the program SIGPIPE at its default action.
class ServeSpawnAttributes {
 public:
  ServeSpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    // The attributes are initialised once per run_and_wait call and destroyed when that call
    // returns, after the child has been waited for.
    process::default_sigpipe_in_child(attributes_);
  }
  ~ServeSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  ServeSpawnAttributes(const ServeSpawnAttributes&) = delete;
  ServeSpawnAttributes& operator=(const ServeSpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class PosixServeBackend final : public ServeBackend {
 public:
  std::optional<std::filesystem::path> own_executable() override {
    std::error_code ec;
    // Fails where /proc/self/exe cannot be read, leaving the search to the PATH entries alone.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
  }

  std::string search_path() override {
    const char* value = std::getenv("PATH");
    return value == nullptr ? std::string() : text::utf8_lossy(value);
  }

  bool exists(const std::filesystem::path& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }

  Result<uint32_t, std::string> run_and_wait(const std::filesystem::path& program) override {
    std::string name = program.native();
    // argv holds only the program path, so the child gets no arguments; it points into name, which
    // must outlive the spawn.
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const ServeSpawnAttributes attributes;
    if (const int error =
            posix_spawn(&pid, name.c_str(), nullptr, attributes.get(), argv, environ)) {
      return Err(os_error_text(static_cast<uint32_t>(error)));
    }
    int status = 0;
    // Retried on EINTR so that a signal delivered to this process does not abandon the wait; any
    // other failure is reported through its errno.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Err(os_error_text(static_cast<uint32_t>(errno)));
    }
    // A signal reads as the shell shows it, 128 plus its number.
    if (WIFSIGNALED(status)) return static_cast<uint32_t>(128 + WTERMSIG(status));
    // A normal exit reports its status byte, 0 to 255; a death by SIGTERM (15) reads as 143.
    return static_cast<uint32_t>(WEXITSTATUS(status));
  }
};

}  // namespace

ServeBackend& system_serve_backend() {
  // One backend for the whole process, built on first use.
  static PosixServeBackend backend;
  return backend;
}

}  // namespace orvik::cli
