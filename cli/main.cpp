// Process entry: collects the arguments as text and runs the program.
#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "cli/app.hpp"
#include "core/runtime/process_threads.hpp"
#include "core/system/console.hpp"
#include "core/text/unicode.hpp"

namespace {

int guarded_main(std::vector<orvik::cli::Arg> args) {
  orvik::console::init_binary_streams();
  const orvik::runtime::ProcessThreadsStop stop_threads;  // as the status is returned
  try {
    return orvik::cli::run_app(args);
  } catch (const std::exception& e) {
    orvik::console::fatal(e.what());
  } catch (...) {
    orvik::console::fatal("unknown exception");
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<orvik::cli::Arg> args;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(argv[i]));
    std::string wtf8 = orvik::text::utf16_to_wtf8(wide);
    const bool unicode = orvik::text::is_valid_utf8(wtf8);
    args.push_back({std::move(wtf8), unicode});
  }
  return guarded_main(std::move(args));
}
#else
int main(int argc, char** argv) {
  // A closed output pipe fails the write (the fatal stop) instead of ending the process unseen.
  (void)std::signal(SIGPIPE, SIG_IGN);
  return guarded_main(orvik::cli::args_from_utf8(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
