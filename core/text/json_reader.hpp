#pragma once
// A strict JSON reader (RFC 8259, UTF-8) that builds nlohmann values. Intent documents need
// what nlohmann's own parser lacks: the line and column of a fault found while the document's
// members are checked, a nesting limit (it has none), refusal of a byte-order mark (it skips
// one) and of numbers too large for a double (it makes them infinite).
//
// Numbers keep one of three forms: a non-negative integer is number_unsigned, a negative one
// number_integer, anything written with a fraction or an exponent, or an integer too large for
// 64 bits, number_float.
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/text/untrusted_json.hpp"

namespace orvik {

class JsonReader {
 public:
  // Deepest level an array or object may stand at, the outermost value being level 1: the
  // limit of every JSON text read from outside.
  static constexpr int kMaxDepth = text::kMaxJsonDepth;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips white space; the next byte, or '\0' at the end of the text.
  char peek_token();
  bool at_end() const { return pos_ >= text_.size(); }
  size_t offset() const { return pos_; }
  void advance() { ++pos_; }

  // One value whose arrays and objects, if any, stand at `level` and below.
  Result<nlohmann::json, std::string> read_value(int level);
  // What skip_value lets pass beyond the grammar.
  struct SkipRules {
    // How deep arrays and objects may stand, the skipped value itself being level 1.
    int max_depth = std::numeric_limits<int>::max();
    // Whether a number may lie beyond the range of a double.
    bool huge_numbers = true;
  };
  // One value, checked and dropped; iterative, so depth costs no stack.
  Result<void, std::string> skip_value(SkipRules rules);
  Result<void, std::string> skip_value() { return skip_value(SkipRules{}); }
  // A string at the current position.
  Result<std::string, std::string> read_string();
  // The ':' after an object key.
  Result<void, std::string> expect_colon();
  // After a member or element: true past a ',', false past `close` (']' or '}').
  Result<bool, std::string> next_or_close(char close);

  // "{message} at line L column C", columns counted in characters from 1.
  std::string error_at(size_t offset, std::string_view message) const;
  // "expected {what}" at the current position, saying so when the text has ended.
  std::string unexpected(std::string_view expected) const;

 private:
  Result<void, std::string> scan_string(std::string* out);
  // A number's form, passed over; true when written with a fraction or an exponent.
  Result<bool, std::string> scan_number();
  Result<nlohmann::json, std::string> read_number();
  Result<nlohmann::json, std::string> read_scalar();
  Result<void, std::string> scan_key();  // a key and its colon, dropped
  std::string too_deep(int limit) const;

  std::string_view text_;
  size_t pos_ = 0;
};

// The whole text as one value under the nesting limit, white space around it allowed.
Result<nlohmann::json, std::string> read_json(std::string_view text);

// How a value is named in a type fault: null, boolean `true`, integer `-3`,
// floating point `2.5`, string "a", sequence, map.
std::string describe_json(const nlohmann::json& value);

// The double nearest to a decimal number text, as std::from_chars reads it (a leading "-",
// no "+"), all of which must be consumed; beyond the range of a double it is +-infinity or
// +-0, as an exact decimal reading would round. Empty when the text is not such a number.
std::optional<double> decimal_to_double(std::string_view token);

// Shortest round-trip text of a double, with ".0" when it would read as an integer.
std::string format_double(double value);

}  // namespace orvik
