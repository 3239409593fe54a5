/*
 * Validates and evaluates JsonLogic rules held as nlohmann::json against a data document.
 * Evaluation is a recursive walk through Evaluator::eval. It dispatches on the single key of each
 * operator object, evaluates arguments left to right and stops at the first failure. It draws on
 * the comparison, truthiness, number-reading and path-lookup helpers above it. Validation is a
 * separate recursive walk over the same rule shapes that never reads data. The two public
 * functions wrap these walks and turn a failure text into an invalid IntentError.
 */
#include "intent/jsonlogic.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json_reader.hpp"

namespace orvik {
namespace {

using nlohmann::json;
using Failure = std::string;

// The kinds that strict equality compares by. Unsigned takes every integer that is not negative,
// whatever value_t it is stored as.
enum class NumberForm { Unsigned, Signed, Float };

// Values built in code (json(5)) are number_integer even when not negative; the form of a
// number is what it reads as, so those count as unsigned like the reader's.
NumberForm form_of(const json& n) {
  if (n.is_number_float()) return NumberForm::Float;
  if (n.is_number_unsigned() || n.get<int64_t>() >= 0) return NumberForm::Unsigned;
  return NumberForm::Signed;
}

// Reads each integer through its own stored type before widening to double, so an unsigned such as
// 18446744073709551615 and a negative int64 both convert from their exact values.
double to_f64(const json& n) {
  switch (n.type()) {
    case json::value_t::number_unsigned: return static_cast<double>(n.get<uint64_t>());
    case json::value_t::number_integer: return static_cast<double>(n.get<int64_t>());
    default: return n.get<double>();
  }
}

bool strict_equal(const json& a, const json& b);

// Numbers of different forms are never strictly equal: unsigned 1 against float 1.0 gives false,
// so nested [1] and [1.0] differ. Within one form the values compare exactly in that type, so two
// uint64 values that would round to the same double still differ.
bool strict_numbers_equal(const json& a, const json& b) {
  const NumberForm form = form_of(a);
  if (form != form_of(b)) return false;
  switch (form) {
    // Double comparison makes -0.0 equal to 0.0 here.
    case NumberForm::Float: return a.get<double>() == b.get<double>();
    case NumberForm::Unsigned: return a.get<uint64_t>() == b.get<uint64_t>();
    case NumberForm::Signed: return a.get<int64_t>() == b.get<int64_t>();
  }
  // Not reached for the three enumerators; it keeps every path returning a value.
  return false;
}

// Kind and contents alike; numbers by form and value.
bool strict_equal(const json& a, const json& b) {
  // Numbers are handled before the type check because unsigned, integer and float are distinct
  // value_t types that must still be compared by form.
  if (a.is_number() && b.is_number()) return strict_numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::null: return true;
    case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!strict_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      // The sizes are already equal, so finding every key of a in b with an equal value means the
      // key sets match; member order plays no part.
      for (const auto& [key, value] : a.items()) {
        const auto other = b.find(key);
        if (other == b.end() || !strict_equal(value, *other)) return false;
      }
      return true;
    }
    // Any other type, such as binary, is never equal, not even to itself.
    default: return false;
  }
}

// Numbers meet by value at the top level (1 equals 1.0); everything else strictly.
bool loose_equal(const json& a, const json& b) {
  // Only the outer pair is compared by double value: 1 == 1.0 is true here, but [1] against [1.0]
  // goes through strict_equal and is false.
  if (a.is_number() && b.is_number()) return to_f64(a) == to_f64(b);
  return strict_equal(a, b);
}

// false, 0, -0.0 (since -0.0 != 0 is false), the empty string, empty arrays and objects, and null
// are falsy; everything else is truthy.
bool truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
    case json::value_t::number_float: return to_f64(v) != 0;
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object: return !v.empty();
    default: return false;
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII A to Z; every other byte compares as it is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A whole text in decimal floating-point syntax (sign, digits, fraction, exponent; also inf,
// infinity and nan, so that NaN operands exist); 0 when it is anything else.
double number_from_text(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Checked after the sign is removed, so "-inf" and "+NaN" pass, and case is ignored, so
  // "Infinity" and "NAN" do too.
  const bool special =
      ascii_iequals(body, "inf") || ascii_iequals(body, "infinity") || ascii_iequals(body, "nan");
  if (!special) {
    size_t i = 0;
    size_t digits = 0;
    // Consumes a run of decimal digits starting at i and returns how many it took.
    const auto run = [&] {
      size_t n = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++n;
      return n;
    };
    digits += run();
    if (i < body.size() && body[i] == '.') {
      ++i;
      digits += run();
    }
    // Needs at least one digit across the integer and fraction parts: "5." and ".5" pass, while
    // "." and "" give 0.
    if (digits == 0) return 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      // An exponent marker must be followed by digits, so "5e" reads as 0.
      if (run() == 0) return 0;
    }
    // Any leftover byte makes the whole text 0. This covers surrounding blanks and "0x10", which
    // stops at 'x'.
    if (i != body.size()) return 0;
  }
  // The sign is rebuilt with '-' only, so "+5" reaches decimal_to_double as "5". A failed
  // conversion yields 0.
  const std::string token = (negative ? "-" : "") + std::string(body);
  return decimal_to_double(token).value_or(0);
}

// Coerces a value for ordering: true is 1, false is 0, and strings go through number_from_text.
// null, arrays and objects are all 0.
double to_number(const json& v) {
  switch (v.type()) {
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
    case json::value_t::number_float: return to_f64(v);
    case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case json::value_t::string: return number_from_text(v.get_ref<const std::string&>());
    default: return 0;
  }
}

// Walks dot-separated object keys, so "a.b.c" visits a, then b, then c. Empty segments are real
// keys: "a.." looks up a, then "", then "". Stepping into a non-object or a missing key gives
// null, so "list.0" does not index the array. The result is a copy of the member.
json lookup(const json& data, std::string_view path) {
  if (path.empty()) return data;
  const json* current = &data;
  while (true) {
    const size_t dot = path.find('.');
    const std::string_view segment = path.substr(0, dot);
    if (!current->is_object()) return nullptr;
    const auto member = current->find(segment);
    if (member == current->end()) return nullptr;
    current = &*member;
    // The last segment is reached once no dot remains.
    if (dot == std::string_view::npos) return *current;
    path.remove_prefix(dot + 1);
  }
}

bool is_binary_comparison(std::string_view op) {
  return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

// Equality uses loose_equal. Ordering coerces both sides to doubles, so "10" < 9 becomes 10 < 9
// (false), and text that is not numeric counts as 0.
bool compare(std::string_view op, const json& a, const json& b) {
  if (op == "==") return loose_equal(a, b);
  if (op == "!=") return !loose_equal(a, b);
  const double x = to_number(a);
  const double y = to_number(b);
  if (op == "<") return x < y;
  if (op == ">") return x > y;
  if (op == "<=") return x <= y;
  // Reached only for ">=", because eval calls compare only after is_binary_comparison has accepted
  // op.
  return x >= y;
}

// A case-sensitive substring test, false unless both values are strings. An empty needle matches
// any string.
bool contains_text(const json& haystack, const json& needle) {
  return haystack.is_string() && needle.is_string() &&
         haystack.get_ref<const std::string&>().find(needle.get_ref<const std::string&>()) !=
             std::string::npos;
}

class Evaluator {
 public:
  // Keeps a reference, so data must outlive the Evaluator; jsonlogic_eval builds and uses one
  // within a single expression.
  explicit Evaluator(const json& data) : data_(data) {}

  Result<json, Failure> eval(const json& rule) const {
    // Literals, strings included, are returned as they are and never looked up as paths.
    if (rule.is_primitive()) return rule;
    // Arrays, empty objects and objects with more than one key all fail here.
    if (!rule.is_object() || rule.size() != 1) return Err(Failure("expected operator object"));
    const auto member = rule.begin();
    const std::string& key = member.key();
    const json& args = member.value();
    const std::string_view op = key;

    if (op == "var") return var(args);
    if (op == "!") {
      if (!args.is_array()) return Err(Failure("! expects array"));
      // An empty list gives true, as if its operand were falsy. Only the first argument is ever
      // evaluated, so faults in later ones go unseen.
      if (args.empty()) return json(true);
      auto v = eval(args[0]);
      if (!v) return v;
      return json(!truthy(*v));
    }
    if (op == "&&" || op == "||") {
      if (!args.is_array()) return Err(Failure(key + " expects array"));
      // && stops at the first falsy element, || at the first truthy one.
      const bool stop_at = op == "||";
      for (const json& arg : args) {
        auto v = eval(arg);
        if (!v) return v;
        // For && stop_at is false, so [1, "x"] finds no falsy value and ends with true. For || on
        // [0, "x"], evaluation stops at "x" and returns true.
        if (truthy(*v) == stop_at) return json(stop_at);
      }
      return json(!stop_at);
    }
    const bool binary = is_binary_comparison(op);
    if (binary || op == "in" || op == "contains") {
      // Faults for the six comparisons have bare wording, while in and contains name themselves.
      if (!args.is_array()) return Err(Failure(binary ? "expects array" : key + " expects array"));
      if (args.size() != 2) {
        return Err(Failure(binary ? "binary op expects 2 args" : key + " expects 2 args"));
      }
      auto first = eval(args[0]);
      if (!first) return first;
      auto second = eval(args[1]);
      if (!second) return second;
      if (binary) return json(compare(op, *first, *second));
      if (op == "contains") return json(contains_text(*first, *second));
      // For in, the first argument is looked for in the second. An array is searched with
      // loose_equal, so 1.0 finds 1; anything else falls back to the substring test.
      const json& needle = *first;
      const json& haystack = *second;
      if (haystack.is_array()) {
        for (const json& element : haystack) {
          if (loose_equal(element, needle)) return json(true);
        }
        return json(false);
      }
      return json(contains_text(haystack, needle));
    }
    return Err(Failure("unknown operator: " + key));
  }

 private:
  // A string is a path. A non-empty array uses only its first element as the path, so ["missing",
  // "none"] gives null rather than a default. Every other argument, including [], fails.
  Result<json, Failure> var(const json& arg) const {
    if (arg.is_string()) return lookup(data_, arg.get_ref<const std::string&>());
    if (arg.is_array() && !arg.empty()) {
      // No default values: a first element that is not a path means the whole data.
      if (arg[0].is_string()) return lookup(data_, arg[0].get_ref<const std::string&>());
      return lookup(data_, "");
    }
    return Err(Failure("var expects string"));
  }

  const json& data_;
};

// Checks shape without data. ! needs exactly one argument; comparisons, in and contains need
// exactly two; && and || take any number. Arguments are checked depth first, left to right, and
// the first failure is returned.
std::optional<Failure> validate(const json& rule) {
  if (rule.is_primitive()) return std::nullopt;
  // Arrays are caught before the key-count check, so literal arrays anywhere in a rule get this
  // wording rather than a size fault.
  if (rule.is_array()) return "bare arrays not allowed";
  if (rule.size() != 1) return "operator object must have one key";
  const auto member = rule.begin();
  const std::string& key = member.key();
  const json& args = member.value();
  const std::string_view op = key;
  // var accepts any argument here; faults in its argument appear only during evaluation.
  if (op == "var") return std::nullopt;
  const bool known = op == "!" || op == "&&" || op == "||" || is_binary_comparison(op) ||
                     op == "in" || op == "contains";
  if (!known) return "unknown operator: " + key;
  if (!args.is_array()) return key + " expects array";
  if (op == "!" && args.size() != 1) return "! expects 1 arg";
  if (op != "!" && op != "&&" && op != "||" && args.size() != 2) return key + " expects 2 args";
  for (const json& arg : args) {
    if (auto failure = validate(arg)) return failure;
  }
  return std::nullopt;
}

}  // namespace

IntentResult<void> jsonlogic_validate(const LogicRule& rule) {
  if (auto failure = validate(rule)) return Err(IntentError::invalid(std::move(*failure)));
  return {};
}

IntentResult<nlohmann::json> jsonlogic_eval(const LogicRule& rule, const nlohmann::json& data) {
  // The Evaluator is a temporary, so its reference to data stays valid for the whole call.
  auto value = Evaluator(data).eval(rule);
  if (!value) return Err(IntentError::invalid(std::move(value.error())));
  return std::move(*value);
}

}  // namespace orvik
