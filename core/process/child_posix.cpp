/*
 * Implements spawn_piped on POSIX. It creates two close-on-exec pipes and starts the program with
 * posix_spawn, so the child reads stdin from one pipe, writes stdout to the other, sends stderr to
 * /dev/null and leads a new process group. The parent keeps the opposite pipe ends inside
 * PosixInput and PosixOutput. PosixChild holds a cleanup that kills that group and reaps the child
 * on destruction. The parent's copies of the child's ends close when spawn_piped returns, so reads
 * see end of stream once every process holding the write end has exited.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/process/child.hpp"
#include "core/process/spawn_posix.hpp"
#include "core/system/cleanup_guard.hpp"
#include "core/system/os_error.hpp"

extern char** environ;

namespace orvik::process {
namespace {

// Owns one descriptor; moving leaves -1 in the source, so only one owner closes it, and since move
// assignment is deleted the descriptor is fixed at construction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class PosixInput final : public ChildInput {
 public:
  explicit PosixInput(Fd fd) : fd_(std::move(fd)) {}
  // Continues after short writes and retries on EINTR; because SIGPIPE is ignored, a reader that
  // has gone away makes write fail with EPIPE instead of ending the process.
  Result<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err(os_error_text(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  Fd fd_;
};

class PosixOutput final : public ChildOutput {
 public:
  explicit PosixOutput(Fd fd) : fd_(std::move(fd)) {}
  // Retries only on EINTR; a 0-byte read is passed up as the end of the stream.
  Result<size_t, std::string> read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Err(os_error_text(errno));
    }
  }

 private:
  Fd fd_;
};

// The child leads its own process group: the group takes down what it started too.
void end_kill_group(pid_t pid) {
  (void)::kill(-pid, SIGKILL);
  (void)::kill(pid, SIGKILL);
  // Reaping the child keeps it from lingering as a zombie; only EINTR restarts the wait.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class PosixChild final : public Child {
 public:
  // The guard runs end_kill_group once, when the PosixChild is destroyed.
  explicit PosixChild(pid_t pid) : end_group_([pid] { end_kill_group(pid); }) {}

 private:
  CleanupGuard end_group_;
};

// Pipe ends are close-on-exec: only the ends dup'ed onto the child's 0 and 1 reach it.
Result<std::pair<Fd, Fd>, std::string> make_pipe() {
  int fds[2];
  // O_CLOEXEC is set as the pipe is created, so a spawn running on another thread cannot inherit
  // these ends in between.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err(os_error_text(errno));
  return std::pair<Fd, Fd>(Fd(fds[0]), Fd(fds[1]));
}

// Initialises the file actions and attributes together and destroys both on every exit from
// spawn_piped.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

Result<PipedChild, std::string> spawn_piped(std::string_view path_view) {
  // A child that dies before reading its input must fail our write, not end this process.
  static std::once_flag ignore_sigpipe;
  // call_once sets the handler once per process, from whichever thread spawns first.
  std::call_once(ignore_sigpipe, [] { (void)::signal(SIGPIPE, SIG_IGN); });

  auto in = make_pipe();
  if (!in) return Err(std::move(in.error()));
  auto out = make_pipe();
  if (!out) return Err(std::move(out.error()));

  SpawnSetup setup;
  // dup2 clears close-on-exec on the copies only, so descriptors 0 and 1 are the only pipe ends
  // the child keeps.
  posix_spawn_file_actions_adddup2(&setup.actions, in->first.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
  default_sigpipe_in_child(setup.attributes);
  // Group 0 makes the child's own pid its group id, which kill(-pid) in end_kill_group relies on.
  posix_spawnattr_setpgroup(&setup.attributes, 0);

  const std::string path(path_view);
  // argv[0] is the path itself, with no further arguments.
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, environ);
  // posix_spawn returns the error number rather than setting errno.
  if (error != 0) return Err(os_error_text(error));

  PipedChild child;
  // The child is wrapped before the other members are set, so its group is ended whenever the
  // returned PipedChild is destroyed.
  child.process = std::make_unique<PosixChild>(pid);
  child.input = std::make_unique<PosixInput>(std::move(in->second));
  child.output = std::make_unique<PosixOutput>(std::move(out->first));
  return child;
}

}  // namespace orvik::process
