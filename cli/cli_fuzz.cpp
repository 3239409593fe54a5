// The command-line grammar on arbitrary argument lists (the input split at NUL bytes): every
// outcome is a command line or an exit with status 0 (help, version) or 2 (usage), and a
// usage error always says what was wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) texts.push_back(std::move(current));
  const auto parsed = orvik::cli::Cli::try_parse(orvik::cli::args_from_utf8(texts));
  const auto* exit = std::get_if<orvik::cli::ParseExit>(&parsed);
  if (exit == nullptr) return 0;
  if (exit->status == 0 && (exit->out.empty() || !exit->err.empty())) __builtin_trap();
  if (exit->status == 2 && (exit->err.empty() || !exit->out.empty())) __builtin_trap();
  if (exit->status != 0 && exit->status != 2) __builtin_trap();
  return 0;
}
