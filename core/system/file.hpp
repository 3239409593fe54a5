#pragma once
// Whole-file writes with the operating system's own error text ("{message} (os error {code})"),
// the form in which file errors reach the user unchanged.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace orvik::file {

// Creates or truncates the file and writes every byte.
[[nodiscard]] Result<void, std::string> write_all(const std::filesystem::path& path,
                                                  std::span<const uint8_t> bytes);

// The system's text for an error number (errno natively, a Win32 error code on Windows).
std::string os_error_text(uint32_t code);

}  // namespace orvik::file
