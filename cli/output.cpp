/*
 * Results become lines: line adds the newline and hands the whole text to write_out, document
 * pretty-prints first, and a failed standard-output write goes to stdout_failed, which calls
 * console::fatal here and throws in StringOutput. A failed standard-error write is ignored.
 */
#include "cli/output.hpp"

#include "cli/json_text.hpp"
#include "core/system/console.hpp"

namespace orvik::cli {

void Output::line(std::string_view text) {
  // The text and newline are joined so that one write carries the whole line.
  std::string whole(text);
  whole += '\n';
  if (!write_out(whole)) stdout_failed();
}

void Output::document(const nlohmann::json& value) {
  line(pretty_json(value));
}

void Output::document(const nlohmann::ordered_json& value) {
  line(pretty_json(value));
}

void Output::error(std::string_view text) {
  (void)write_err(text);
}

void Output::stdout_failed() {
  console::fatal("failed printing to stdout");
}

bool ConsoleOutput::write_out(std::string_view utf8) {
  return console::write_all(console::Stream::Out, utf8);
}

bool ConsoleOutput::write_err(std::string_view utf8) {
  return console::write_all(console::Stream::Err, utf8);
}

bool StringOutput::write_out(std::string_view utf8) {
  if (fail_out) return false;
  out += utf8;
  return true;
}

bool StringOutput::write_err(std::string_view utf8) {
  err += utf8;
  return true;
}

void StringOutput::stdout_failed() {
  throw StdoutFailed{};
}

}  // namespace orvik::cli
