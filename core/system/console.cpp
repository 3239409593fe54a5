#include "core/system/console.hpp"

#include "core/system/cleanup_guard.hpp"

namespace orvik::console {

void print(std::string_view utf8) {
  if (!write_all(Stream::Out, utf8)) fatal("failed printing to stdout");
}

void fatal(std::string_view message) {
  (void)write_all(Stream::Err, "orvik: fatal: " + std::string(message) + "\n");
  CleanupGuard::run_all_and_exit(101);
}

}  // namespace orvik::console
