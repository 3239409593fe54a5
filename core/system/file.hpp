#pragma once
// Whole-file writes. Errors are the operating system's own text (os_error_text), the form in
// which file errors reach the user unchanged.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace orvik::file {

// Creates or truncates the file and writes every byte.
[[nodiscard]] Result<void, std::string> write_all(const std::filesystem::path& path,
                                                  std::span<const uint8_t> bytes);

}  // namespace orvik::file
