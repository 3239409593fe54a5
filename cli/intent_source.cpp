/*
 * Loads run's intent document from standard input or a file. It rejects the bytes unless they are
 * valid UTF-8 and otherwise returns the text unchanged.
 */
#include "cli/intent_source.hpp"

#include "core/system/console.hpp"
#include "core/system/file.hpp"
#include "core/text/unicode.hpp"

namespace orvik::cli {

Result<std::string, std::string> read_intent_text(const std::string& path) {
  std::string text;
  if (path == "-") {
    std::string error;
    if (!console::read_stdin(text, error)) return Err(std::move(error));
  } else {
    auto read = file::read_all(path);
    if (!read) return Err(std::move(read).error());
    text = std::move(*read);
  }
  if (!text::is_valid_utf8(text)) return Err(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace orvik::cli
