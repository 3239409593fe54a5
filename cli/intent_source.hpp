#pragma once
// Where `run` reads its intent document: standard input for "-", a file otherwise.
#include <string>

#include "core/result.hpp"

namespace orvik::cli {

// The whole document as it is (a byte-order mark stays for the JSON reader to refuse). A read
// failure or text that is not UTF-8 gives the I/O message with no prefix of this program.
Result<std::string, std::string> read_intent_text(const std::string& path);

}  // namespace orvik::cli
