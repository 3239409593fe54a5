/*
 * Writes the program's JSON results by hand, so string escaping and float form are the same in
 * every output. append_pretty walks a json or ordered_json value recursively. It uses
 * append_string for keys and strings and append_double for floats. The public functions wrap these
 * or build fixed one-line templates.
 */
#include "cli/json_text.hpp"

#include <cmath>

#include "core/text/json_reader.hpp"
#include "core/text/unicode.hpp"

namespace orvik::cli {
namespace {

void append_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Invalid UTF-8 is replaced as a whole first, so the byte loop below only copies well-formed
  // sequences. Bytes of 0x80 and up take the default branch unchanged.
  const std::string valid = text::is_valid_utf8(utf8) ? std::string(utf8) : text::utf8_lossy(utf8);
  out += '"';
  for (const char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_double(std::string& out, double value) {
  out += std::isfinite(value) ? format_double(value) : "null";
}

template <class Json>
void append_pretty(std::string& out, const Json& value, size_t depth) {
  const auto indent = [&](size_t level) { out.append(2 * level, ' '); };
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      size_t i = 0;
      // Entries come in the container's own order: sorted keys for json, insertion order for
      // ordered_json. The index i counts entries so that the last one gets no comma.
      for (auto it = value.begin(); it != value.end(); ++it, ++i) {
        indent(depth + 1);
        append_string(out, it.key());
        out += ": ";
        append_pretty(out, it.value(), depth + 1);
        out += i + 1 < value.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < value.size(); ++i) {
        indent(depth + 1);
        append_pretty(out, value[i], depth + 1);
        out += i + 1 < value.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_float:
      // Only floats take the shortest-form path. Integers fall to dump in the default branch, so
      // 18446744073709551615 keeps every digit.
      append_double(out, value.template get<double>());
      return;
    case nlohmann::json::value_t::binary:
    // Binary and discarded values have no JSON text and print as null.
    case nlohmann::json::value_t::discarded: out += "null"; return;
    default:  // null, boolean, integers
      out += value.dump();
      return;
  }
}

}  // namespace

std::string json_string(std::string_view utf8) {
  std::string out;
  append_string(out, utf8);
  return out;
}

std::string pretty_json(const nlohmann::json& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

std::string pretty_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

std::string launch_line(uint32_t pid) {
  return "{\"pid\":" + std::to_string(pid) + "}";
}

std::string file_write_line(uint64_t bytes, const std::filesystem::path& path) {
  return "{\"ok\":true,\"bytes\":" + std::to_string(bytes) +
         ",\"path\":" + json_string(path_text(path)) + "}";
}

std::string snapshot_line(std::string_view base64, uint64_t bytes) {
  return "{\"jpeg_base64\":\"" + std::string(base64) +
         "\",\"size_bytes\":" + std::to_string(bytes) + "}";
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  // On Windows the native wide string holds UTF-16, copied unit by unit into char16_t for the
  // conversion.
  return text::utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
#else
  return text::utf8_lossy(path.native());
#endif
}

}  // namespace orvik::cli
