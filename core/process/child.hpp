#pragma once
// A child program whose standard input and output are pipes to this process and whose
// standard error goes to the null device. Only the child's ends of the pipes are handed to
// it: the parent's ends are never inherited, so a second child cannot keep the first one's
// output open after the first has died.
//
// The child runs in a kill group of its own (a job object on Windows, a process group
// natively): releasing it ends the child and whatever it started, and waits for the child.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvik::process {

// The write end of the child's standard input. One user at a time.
class ChildInput {
 public:
  virtual ~ChildInput() = default;
  // Writes every byte, in as many writes as it takes; the system's error text on failure.
  [[nodiscard]] virtual Result<void, std::string> write_all(std::string_view bytes) = 0;
};

// The read end of the child's standard output, closed on destruction. It may be handed to
// another thread and outlive the child's handle.
class ChildOutput {
 public:
  virtual ~ChildOutput() = default;
  // Up to `size` bytes; 0 at the end of the stream; the system's error text on failure.
  [[nodiscard]] virtual Result<size_t, std::string> read(char* buffer, size_t size) = 0;
};

// The running child. Destruction kills its kill group and waits for the child to end.
class Child {
 public:
  virtual ~Child() = default;
};

struct PipedChild {
  std::unique_ptr<Child> process;
  std::unique_ptr<ChildInput> input;
  std::unique_ptr<ChildOutput> output;
};

// Starts the program at `path` (UTF-8) with no arguments, this process's environment and
// working directory. Fails with the system's error text.
[[nodiscard]] Result<PipedChild, std::string> spawn_piped(std::string_view path);

}  // namespace orvik::process
