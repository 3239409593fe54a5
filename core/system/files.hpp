#pragma once
// The few file-system facts and operations of the verify harness, with UTF-8 paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvik::files {

// Whether anything (file or folder) exists at the path.
bool exists(std::string_view path);
bool remove_file(std::string_view path);
// The user's temporary directory as the system reports it.
std::string temp_dir();
// `file` inside `dir`, with the system's separator.
std::string join(std::string_view dir, std::string_view file);

// This program's executable path, or the system's error text.
Result<std::string, std::string> current_exe();
// The folder part of a path; nothing when it has none.
std::optional<std::string> parent_dir(std::string_view path);
uint32_t current_process_id();

}  // namespace orvik::files
