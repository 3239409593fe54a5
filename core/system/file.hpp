#pragma once
// Whole-file reads and writes. Errors are the operating system's own text (os_error_text), the form
// in which file errors reach the user unchanged.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace orvik::file {

// The file's bytes, unchanged. The path is UTF-8.
[[nodiscard]] Result<std::string, std::string> read_all(const std::string& path);

// Creates or truncates the file and writes every byte.
[[nodiscard]] Result<void, std::string> write_all(const std::filesystem::path& path,
                                                  std::span<const uint8_t> bytes);

}  // namespace orvik::file
