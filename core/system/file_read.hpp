#pragma once
// Whole-file reads of documents the user names on the command line, with the operating
// system's own error text ("{message} (os error {code})").
#include <string>

#include "core/result.hpp"

namespace orvik::file {

// The file's bytes, unchanged. The path is UTF-8.
[[nodiscard]] Result<std::string, std::string> read_all(const std::string& path);

}  // namespace orvik::file
