#include "core/system/console.hpp"

#include "core/runtime/process_threads.hpp"
#include "core/system/cleanup_guard.hpp"

namespace orvik::console {

void print(std::string_view utf8) {
  if (!write_all(Stream::Out, utf8)) fatal("failed printing to stdout");
}

void fatal(std::string_view message) {
  try {
    (void)write_all(Stream::Err, "orvik: fatal: " + std::string(message) + "\n");
  } catch (...) {
    // Out of memory (the stop may be the answer to std::bad_alloc): the line in pieces, which
    // need no copy where the stream takes bytes; the process ends whatever is written.
    try {
      (void)(write_all(Stream::Err, "orvik: fatal: ") && write_all(Stream::Err, message) &&
             write_all(Stream::Err, "\n"));
    } catch (...) {
    }
  }
  // The process's own threads end first, within the bound of a normal end: under Wine, the
  // end of a process one of whose threads is still loading the display driver can hang, or
  // end with another status.
  try {
    (void)runtime::stop_process_threads();
  } catch (...) {  // out of memory: the end goes on
  }
  CleanupGuard::run_all_and_exit(101);
}

}  // namespace orvik::console
