/*
 * Parses strict JSON from a string_view into nlohmann values; all methods advance one byte offset,
 * pos_. read_value recurses, checking the nesting level before each array or object. skip_value
 * checks the same grammar without building anything, keeping a stack of pending closing brackets.
 * Strings are checked for controls, escapes and UTF-8 as they are scanned, and numbers are checked
 * against the grammar before conversion. error_at turns every fault into a message with a line and
 * column.
 */
#include "core/text/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/text/unicode.hpp"

namespace orvik {
namespace {

using nlohmann::json;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a float token that from_chars found out of range is too large (rather than too
// small): the sign of its decimal exponent once the digits are normalised to d.ddd.
bool overflows(std::string_view token) {
  // Only the sign of the sum matters, because this runs only after from_chars found the value out
  // of range, so any magnitude of 1 or more must be too large. Example: 123.4e306 gives point 3
  // and exponent 306, and 309 > 0 means overflow; 0.001e-320 gives point -2 and exponent -320,
  // which means underflow.
  size_t i = token.starts_with('-') ? 1 : 0;
  int64_t point = 0;  // position of the decimal point relative to the first significant digit
  bool seen_significant = false;
  bool after_point = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      after_point = true;
    } else if (!seen_significant && token[i] == '0') {
      if (after_point) --point;
    } else {
      seen_significant = true;
      if (!after_point) ++point;
    }
  }
  int64_t exponent = 0;
  if (i < token.size()) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Clamped so a very long exponent cannot overflow int64_t; a value this large already
      // decides the sign.
      exponent = std::min<int64_t>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return point + exponent > 0;
}

}  // namespace

// Only the four JSON white-space bytes are skipped. A NUL byte inside the text also yields '\0',
// so callers that must tell it from the end call at_end.
char JsonReader::peek_token() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    ++pos_;
  }
  return '\0';
}

std::string JsonReader::error_at(size_t offset, std::string_view message) const {
  offset = std::min(offset, text_.size());
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text_[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

std::string JsonReader::unexpected(std::string_view expected) const {
  if (at_end()) return error_at(pos_, "unexpected end of input, expected " + std::string(expected));
  return error_at(pos_, "expected " + std::string(expected));
}

Result<void, std::string> JsonReader::scan_string(std::string* out) {
  // The caller has already seen the opening quote at pos_; with a null out the string is only
  // validated.
  ++pos_;  // opening quote
  while (true) {
    if (at_end()) return Err(error_at(pos_, "unexpected end of input in string"));
    const auto byte = static_cast<unsigned char>(text_[pos_]);
    if (byte == '"') {
      ++pos_;
      return {};
    }
    if (byte < 0x20) return Err(error_at(pos_, "control character in string"));
    if (byte == '\\') {
      // Escape faults are reported at the backslash, not where decoding stopped.
      const size_t escape_at = pos_++;
      if (at_end()) return Err(error_at(pos_, "unexpected end of input in string"));
      const char e = text_[pos_++];
      char32_t cp = 0;
      switch (e) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          // Reads exactly four hex digits and advances pos_ only when all four are valid; returns
          // -1 otherwise.
          const auto hex4 = [&]() -> int32_t {
            if (text_.size() - pos_ < 4) return -1;
            int32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              const int h = hex_value(text_[pos_ + k]);
              if (h < 0) return -1;
              v = v * 16 + h;
            }
            pos_ += 4;
            return v;
          };
          const int32_t unit = hex4();
          if (unit < 0) return Err(error_at(escape_at, "invalid \\u escape"));
          cp = static_cast<char32_t>(unit);
          if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return Err(error_at(escape_at, "unpaired surrogate in \\u escape"));
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              return Err(error_at(escape_at, "unpaired surrogate in \\u escape"));
            }
            pos_ += 2;
            const int32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
              return Err(error_at(escape_at, "unpaired surrogate in \\u escape"));
            }
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(low) - 0xDC00);
          }
          break;
        }
        default: return Err(error_at(escape_at, "invalid escape in string"));
      }
      if (out) text::append_utf8(*out, cp);
      continue;
    }
    if (byte < 0x80) {
      if (out) out->push_back(static_cast<char>(byte));
      ++pos_;
      continue;
    }
    const size_t start = pos_;
    const char32_t cp = text::decode_utf8(text_, pos_);
    // A U+FFFD from decode_utf8 is accepted only when the text itself holds its three-byte
    // encoding; any other U+FFFD, or a decoded surrogate, counts as invalid UTF-8.
    const bool replacement_written = pos_ - start == 3 && text_.substr(start, 3) == "\xEF\xBF\xBD";
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp == U'\uFFFD' && !replacement_written)) {
      return Err(error_at(start, "invalid UTF-8 in string"));
    }
    if (out) out->append(text_.substr(start, pos_ - start));
  }
}

Result<std::string, std::string> JsonReader::read_string() {
  if (peek_token() != '"') return Err(unexpected("a string"));
  std::string out;
  if (auto r = scan_string(&out); !r) return Err(std::move(r.error()));
  return out;
}

// Precondition: pos_ is at '-' or a digit, as every caller checks, since text_[pos_] is read
// without an end check. The grammar refuses leading zeros such as 01, a bare '-', and a '.' or
// exponent without digits; each fault points at the number's start.
Result<bool, std::string> JsonReader::scan_number() {
  const size_t start = pos_;
  const auto digits = [&] {
    const size_t from = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (!at_end() && text_[pos_] == '0') {
    ++pos_;
    if (!at_end() && is_digit(text_[pos_])) return Err(error_at(start, "invalid number"));
  } else if (!digits()) {
    return Err(error_at(start, "invalid number"));
  }
  bool is_float = false;
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return Err(error_at(start, "invalid number"));
    is_float = true;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return Err(error_at(start, "invalid number"));
    is_float = true;
  }
  return is_float;
}

// Integers go through uint64_t. A non-negative one, -0 included, becomes number_unsigned, and a
// negative one down to -2^63 becomes number_integer. Anything else, including a larger integer, is
// read as a double.
Result<nlohmann::json, std::string> JsonReader::read_number() {
  const size_t start = pos_;
  auto is_float = scan_number();
  if (!is_float) return Err(std::move(is_float.error()));
  const std::string_view token = text_.substr(start, pos_ - start);
  const bool negative = token.starts_with('-');
  if (!*is_float) {
    uint64_t magnitude = 0;
    const std::string_view body = token.substr(negative ? 1 : 0);
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec == std::errc()) {
      if (!negative || magnitude == 0) return json(magnitude);
      // 0 - magnitude wraps in unsigned arithmetic to the two's-complement pattern, so a magnitude
      // of 2^63 yields the lowest int64_t.
      if (magnitude <= uint64_t{1} << 63) return json(static_cast<int64_t>(0 - magnitude));
    }
  }
  const std::optional<double> value = decimal_to_double(token);
  // Only overflow to infinity is refused; a number too small for a double reads as 0 of the same
  // sign.
  if (!value || !std::isfinite(*value)) return Err(error_at(start, "number out of range"));
  return json(*value);
}

Result<nlohmann::json, std::string> JsonReader::read_scalar() {
  const char c = peek_token();
  if (c == '"') {
    auto s = read_string();
    if (!s) return Err(std::move(s.error()));
    return json(std::move(*s));
  }
  if (c == '-' || is_digit(c)) return read_number();
  // Literals are matched as prefixes, so in truex the x is left for the caller to reject as the
  // next token.
  for (const auto& [word, value] :
       {std::pair<std::string_view, json>{"true", true}, {"false", false}, {"null", nullptr}}) {
    if (text_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return value;
    }
  }
  return Err(unexpected("a value"));
}

std::string JsonReader::too_deep(int limit) const {
  return error_at(pos_, "nesting deeper than " + std::to_string(limit) + " levels");
}

Result<void, std::string> JsonReader::expect_colon() {
  if (peek_token() != ':') return Err(unexpected("`:`"));
  ++pos_;
  return {};
}

Result<nlohmann::json, std::string> JsonReader::read_value(int level) {
  const char c = peek_token();
  if (c != '[' && c != '{') return read_scalar();
  // Only arrays and objects count against the limit, so a scalar may sit one level deeper. Since
  // read_json starts at level 1, a container at level kMaxDepth + 1 fails.
  if (level > kMaxDepth) return Err(too_deep(kMaxDepth));
  const bool is_object = c == '{';
  const char close = is_object ? '}' : ']';
  json out = is_object ? json::object() : json::array();
  ++pos_;
  // Only an empty container ends here. A ']' or '}' right after a ',' fails later as a missing
  // value or key, so trailing commas are refused.
  if (peek_token() == close) {
    ++pos_;
    return out;
  }
  while (true) {
    std::string key;
    if (is_object) {
      auto k = read_string();
      if (!k) return Err(std::move(k.error()));
      key = std::move(*k);
      if (auto r = expect_colon(); !r) return Err(std::move(r.error()));
    }
    auto v = read_value(level + 1);
    if (!v) return Err(std::move(v.error()));
    // A repeated key keeps its last value.
    if (is_object) {
      out[key] = std::move(*v);
    } else {
      out.push_back(std::move(*v));
    }
    auto more = next_or_close(close);
    if (!more) return Err(std::move(more.error()));
    if (!*more) return out;
  }
}

// closers holds the closing bracket of each open non-empty container, innermost last, so its size
// is the current depth. With max_depth 1, [1] passes but [[]] fails at the inner '['.
Result<void, std::string> JsonReader::skip_value(SkipRules rules) {
  std::vector<char> closers;
  while (true) {
    // A value is expected here.
    const char c = peek_token();
    if (c == '[' || c == '{') {
      if (closers.size() >= static_cast<size_t>(rules.max_depth)) {
        return Err(too_deep(rules.max_depth));
      }
      ++pos_;
      const char close = c == '{' ? '}' : ']';
      // An empty container is closed at once and never pushed. For an object, the first key and
      // its colon are consumed here, so the loop resumes at a value.
      if (peek_token() != close) {
        closers.push_back(close);
        if (close == '}') {
          if (auto k = scan_key(); !k) return k;
        }
        continue;
      }
      ++pos_;
    } else if (c == '"') {
      if (auto r = scan_string(nullptr); !r) return r;
    } else if (c == '-' || is_digit(c)) {
      // With huge_numbers the number passes on its grammar alone; otherwise read_number also
      // rejects one that overflows a double.
      if (rules.huge_numbers) {
        if (auto r = scan_number(); !r) return Err(std::move(r.error()));
      } else if (auto r = read_number(); !r) {
        return Err(std::move(r.error()));
      }
    } else if (auto r = read_scalar(); !r) {
      return Err(std::move(r.error()));
    }
    // A value has ended: close containers until one has a further member.
    while (true) {
      if (closers.empty()) return {};
      auto more = next_or_close(closers.back());
      if (!more) return Err(std::move(more.error()));
      if (!*more) {
        closers.pop_back();
        continue;
      }
      if (closers.back() == '}') {
        if (auto k = scan_key(); !k) return k;
      }
      break;
    }
  }
}

Result<bool, std::string> JsonReader::next_or_close(char close) {
  const char next = peek_token();
  if (next == close || next == ',') {
    ++pos_;
    return next == ',';
  }
  return Err(unexpected(close == '}' ? "`,` or `}`" : "`,` or `]`"));
}

Result<void, std::string> JsonReader::scan_key() {
  if (peek_token() != '"') return Err(unexpected("a string"));
  if (auto r = scan_string(nullptr); !r) return r;
  return expect_colon();
}

Result<nlohmann::json, std::string> read_json(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.read_value(1);
  if (!value) return value;
  reader.peek_token();
  if (!reader.at_end()) {
    return Err(reader.error_at(reader.offset(), "trailing content"));
  }
  return value;
}

std::optional<double> decimal_to_double(std::string_view token) {
  double value = 0;
  const char* const end = token.data() + token.size();
  const auto [stop, ec] = std::from_chars(token.data(), end, value);
  if (stop != end) return std::nullopt;
  // On result_out_of_range, from_chars leaves value unchanged, so the result is rebuilt from the
  // sign and overflows: 1e400 gives +infinity and -1e-400 gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = token.starts_with('-');
    if (overflows(token))
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string format_double(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, ec == std::errc() ? end : buf);
  // 3.0 prints as 3 and becomes 3.0; text that already has a point or an exponent, as well as inf
  // or nan, stays as is.
  if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string describe_json(const nlohmann::json& value) {
  // Integers keep their stored signed or unsigned form, and a float is printed by format_double,
  // so 2.0 reads floating point `2.0`. Strings are quoted with debug_quote, and any other type is
  // named value.
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + format_double(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + text::debug_quote(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace orvik
