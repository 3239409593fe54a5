#pragma once
// The JSON text of the program's results: pretty documents with a two-space indent, string
// literals escaped the way every result escapes them, and the fixed one-line templates.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvik::cli {

// A JSON string literal with its quotation marks: '"' and '\' escaped, controls below U+0020
// as \b \f \n \r \t or \u00xx (lower-case hex); everything else, DEL and non-ASCII included,
// as is. Invalid UTF-8 is replaced by U+FFFD.
std::string json_string(std::string_view utf8);

// Pretty form without the trailing newline. Objects of nlohmann::json list their keys in
// ascending byte order, ordered_json keeps insertion order; empty containers print as [] and
// {}; integers as they are, floats in the shortest form that reads back with ".0" added when
// it would read as an integer (1.0, -0.0), null when not finite.
std::string pretty_json(const nlohmann::json& value);
std::string pretty_json(const nlohmann::ordered_json& value);

// The one-line results, without their newline.
inline constexpr std::string_view kOkLine = R"({"ok":true})";
std::string launch_line(uint32_t pid);
std::string file_write_line(uint64_t bytes, const std::filesystem::path& path);
std::string snapshot_line(std::string_view base64, uint64_t bytes);

// A path as UTF-8 text for output (unpaired surrogates and invalid bytes as U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace orvik::cli
