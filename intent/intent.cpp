/*
 * Turns intent text into an Intent in two passes. read_raw walks the top level with JsonReader and
 * accepts either the object or the positional form. It reports faults with the reader's position
 * and keeps the steps as plain JSON in a RawIntent. Intent::parse then converts each step with
 * convert_step: it looks up the op name in the variant_specs table, converts the fields by their
 * FieldKind and hands them to build_op. The two rules are validated last. The table's order,
 * Op::Variant's order and build_op's case numbers must agree, since one index serves all three.
 */
#include "intent/intent.hpp"

#include <array>
#include <limits>

#include "core/text/json_reader.hpp"

namespace orvik {
namespace {

using nlohmann::json;
using Failure = std::string;

// How a field's JSON value is checked and stored. Rule accepts any value, null included, without
// checking it.
enum class FieldKind { Text, TextList, Bool, U64, U32, Rule };

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool required;
};

// A field's index in `fields` is both its slot in build_op's values and its position in the array
// form.
struct VariantSpec {
  std::string_view op;
  std::string_view type;          // as named in length faults: Op::{type}
  std::vector<FieldSpec> fields;  // required ones first, in positional order
};

// Indexed like Op::Variant.
const std::array<VariantSpec, std::variant_size_v<Op::Variant>>& variant_specs() {
  using enum FieldKind;
  // The order must match Op::Variant. variant_named returns an index that build_op switches on,
  // and Op::name indexes this table with value.index().
  static const std::array<VariantSpec, std::variant_size_v<Op::Variant>> specs = {{
      {"click", "Click", {{"target", Text, true}}},
      {"type", "Type", {{"target", Text, true}, {"text", Text, true}}},
      {"press", "Press", {{"key", Text, true}}},
      {"hotkey", "Hotkey", {{"modifiers", TextList, true}, {"key", Text, true}}},
      {"wait_for_text",
       "WaitForText",
       {{"text", Text, true}, {"appears", Bool, false}, {"timeout_ms", U64, false}}},
      {"wait_until", "WaitUntil", {{"condition", Rule, true}, {"timeout_ms", U64, false}}},
      {"wait_for_idle", "WaitForIdle", {{"stable_frames", U32, false}, {"timeout_ms", U64, false}}},
      {"navigate", "Navigate", {{"url", Text, true}}},
      {"focus_window", "FocusWindow", {{"name", Text, true}}},
      {"screenshot", "Screenshot", {}},
  }};
  return specs;
}

// Gives text such as "invalid type for field `text`: integer `5`, expected a string", using
// describe_json for the value found.
std::string type_fault(const json& found, std::string_view expected, std::string_view field) {
  return "invalid type for field `" + std::string(field) + "`: " + describe_json(found) +
         ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

// A number written without fraction or exponent, from 0 to `max`: other numbers are of the
// wrong type, integers outside the range of the wrong value.
Result<uint64_t, Failure> to_unsigned(const json& v, uint64_t max, std::string_view type_name,
                                      std::string_view field) {
  // Any number with a fraction or an exponent fails here as a type fault, for example 5000.0 or
  // 3e4. The tests show the same for 18446744073709551616, which arrives as floating point.
  if (!v.is_number_integer()) return Err(type_fault(v, type_name, field));
  // is_number_integer() holds for both integer forms.
  const bool in_range = v.is_number_unsigned() ? v.get<uint64_t>() <= max
                                               : v.get<int64_t>() >= 0 &&
                                                     static_cast<uint64_t>(v.get<int64_t>()) <= max;
  // Integers such as -1, or 4294967296 against the u32 limit, reach this value fault rather than
  // the type fault.
  if (!in_range) {
    return Err("invalid value for field `" + std::string(field) + "`: " + describe_json(v) +
               ", expected " + std::string(type_name));
  }
  // After the range check the value is non-negative, so reading it as uint64_t keeps it unchanged.
  return v.get<uint64_t>();
}

using FieldValue =
    std::variant<std::monostate, std::string, std::vector<std::string>, bool, uint64_t, json>;

// Checks one value against its field's kind. The fault names the field's key, even for a bad
// element inside a list.
Result<FieldValue, Failure> convert_field(const json& v, const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::Text:
      if (!v.is_string()) return Err(type_fault(v, "a string", field.key));
      return FieldValue(v.get<std::string>());
    case FieldKind::TextList: {
      if (!v.is_array()) return Err(type_fault(v, "a sequence", field.key));
      std::vector<std::string> texts;
      texts.reserve(v.size());
      for (const json& element : v) {
        // The first non-string element, such as the 1 in ["Ctrl", 1], is reported under the list's
        // key.
        if (!element.is_string()) return Err(type_fault(element, "a string", field.key));
        texts.push_back(element.get<std::string>());
      }
      return FieldValue(std::move(texts));
    }
    case FieldKind::Bool:
      if (!v.is_boolean()) return Err(type_fault(v, "a boolean", field.key));
      return FieldValue(v.get<bool>());
    case FieldKind::U64: {
      auto n = to_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64", field.key);
      if (!n) return Err(std::move(n.error()));
      return FieldValue(*n);
    }
    case FieldKind::U32: {
      // Stored as uint64_t in FieldValue. build_op narrows it later, and the u32 limit checked
      // here keeps that narrowing lossless.
      auto n = to_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32", field.key);
      if (!n) return Err(std::move(n.error()));
      return FieldValue(*n);
    }
    // A wait_until condition is stored as written; it is only evaluated when the step runs.
    case FieldKind::Rule: return FieldValue(v);
  }
  // Reached only if field.kind holds a value outside the enum.
  return FieldValue();
}

// Fields left std::monostate take their defaults; required ones are all present here.
Op build_op(size_t index, std::vector<FieldValue>& values) {
  const auto text = [&](size_t i) { return std::get<std::string>(std::move(values[i])); };
  // Keeps the struct's default member initializer when the field was absent. The uint32_t branch
  // narrows the stored uint64_t.
  const auto set = [&]<class T>(size_t i, T& field) {
    if (std::holds_alternative<std::monostate>(values[i])) return;
    if constexpr (std::is_same_v<T, uint32_t>) {
      field = static_cast<uint32_t>(std::get<uint64_t>(values[i]));
    } else {
      field = std::get<T>(std::move(values[i]));
    }
  };
  switch (index) {
    case 0: return {Op::Click{text(0)}};
    case 1: return {Op::Type{text(0), text(1)}};
    case 2: return {Op::Press{text(0)}};
    // Hotkey's modifiers are field 0, a TextList.
    case 3: return {Op::Hotkey{std::get<std::vector<std::string>>(std::move(values[0])), text(1)}};
    case 4: {
      Op::WaitForText op{text(0)};
      set(1, op.appears);
      set(2, op.timeout_ms);
      return {std::move(op)};
    }
    case 5: {
      Op::WaitUntil op{std::get<json>(std::move(values[0]))};
      set(1, op.timeout_ms);
      return {std::move(op)};
    }
    case 6: {
      Op::WaitForIdle op;
      set(0, op.stable_frames);
      set(1, op.timeout_ms);
      return {op};
    }
    case 7: return {Op::Navigate{text(0)}};
    case 8: return {Op::FocusWindow{text(0)}};
    // Index 9, Screenshot, which has no fields.
    default: return {Op::Screenshot{}};
  }
}

// The variant named by a step's op value, looked at before any field.
Result<size_t, Failure> variant_named(const json& name) {
  if (!name.is_string()) return Err(type_fault(name, "variant identifier", "op"));
  const auto& specs = variant_specs();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].op == name.get_ref<const std::string&>()) return i;
  }
  std::string message = "unknown variant `" + name.get<std::string>() + "`, expected one of ";
  for (size_t i = 0; i < specs.size(); ++i) {
    // Puts backticks around each name, with ", " before all but the first.
    message += (i ? ", `" : "`") + std::string(specs[i].op) + "`";
  }
  return Err(std::move(message));
}

// The op member is looked up first, so an unknown or missing op is reported before any field
// fault. Keys that are neither op nor a field of the variant are ignored.
Result<Op, Failure> convert_object_step(const json& step) {
  const auto op = step.find("op");
  if (op == step.end()) return Err(missing_field("op"));
  auto index = variant_named(*op);
  if (!index) return Err(std::move(index.error()));
  const VariantSpec& shape = variant_specs()[*index];
  std::vector<FieldValue> values(shape.fields.size());
  // Members come in ascending key order, so the fault reported is that of the first key.
  for (const auto& member : step.items()) {
    // Compares each member against every field. "op" and unknown keys match none and are passed
    // over.
    for (size_t f = 0; f < shape.fields.size(); ++f) {
      if (shape.fields[f].key != member.key()) continue;
      auto value = convert_field(member.value(), shape.fields[f]);
      if (!value) return Err(std::move(value.error()));
      values[f] = std::move(*value);
    }
  }
  // Runs after all conversions, so a present field of the wrong type is reported before a missing
  // one. For example, {"op": "type", "text": 5} fails on text, not on the missing target.
  for (size_t f = 0; f < shape.fields.size(); ++f) {
    if (shape.fields[f].required && std::holds_alternative<std::monostate>(values[f])) {
      return Err(missing_field(shape.fields[f].key));
    }
  }
  return build_op(*index, values);
}

// Element 0 is the op name and element f + 1 is field f. Elements are converted before the length
// is checked, so ["type", 1] reports target's type, not the length. Elements past the last field
// are never converted.
Result<Op, Failure> convert_array_step(const json& step) {
  // An empty array has no name to look at, so the op is reported as missing.
  if (step.empty()) return Err(missing_field("op"));
  auto index = variant_named(step[0]);
  if (!index) return Err(std::move(index.error()));
  const VariantSpec& shape = variant_specs()[*index];
  const size_t given = step.size() - 1;
  std::vector<FieldValue> values(shape.fields.size());
  for (size_t f = 0; f < std::min(given, shape.fields.size()); ++f) {
    auto value = convert_field(step[f + 1], shape.fields[f]);
    if (!value) return Err(std::move(value.error()));
    values[f] = std::move(*value);
  }
  size_t required = 0;
  for (const FieldSpec& field : shape.fields) required += field.required ? 1 : 0;
  // Since required fields come first, optional ones may only be dropped from the end. For ["type",
  // "A"], given is 1 and required is 2, which yields "invalid length 1, expected struct variant
  // Op::Type with 2 elements". The count named is all fields, not just the required ones.
  if (given < required || given > shape.fields.size()) {
    const size_t n = shape.fields.size();
    return Err("invalid length " + std::to_string(given) +
               ", expected struct variant Op::" + std::string(shape.type) + " with " +
               std::to_string(n) + (n == 1 ? " element" : " elements"));
  }
  return build_op(*index, values);
}

// Any value other than an object or an array, such as "click" or null, is a type fault.
Result<Op, Failure> convert_step(const json& step) {
  if (step.is_object()) return convert_object_step(step);
  if (step.is_array()) return convert_array_step(step);
  return Err("invalid type: " + describe_json(step) + ", expected internally tagged enum Op");
}

// The document as read: steps still plain values.
struct RawIntent {
  json steps;
  std::optional<LogicRule> abort_if;
  std::optional<LogicRule> retry_if;
  uint64_t max_duration_ms = 30000;
};

// The four members, in positional order.
constexpr std::array<std::string_view, 4> kMembers = {"steps", "abort_if", "retry_if",
                                                      "max_duration_ms"};

// peek_token moves to the value's first character so `at` points there for faults: column 34 for
// max_duration_ms in {"steps": [], "max_duration_ms": -1}. The value is read whole before its type
// is checked, so a syntax or nesting fault inside it comes first. The 2 starts it at nesting level
// 2, below the document's level 1.
Result<void, Failure> read_member(JsonReader& reader, size_t member, RawIntent& raw) {
  reader.peek_token();
  const size_t at = reader.offset();
  auto value = reader.read_value(2);
  if (!value) return Err(std::move(value.error()));
  switch (member) {
    case 0:
      if (!value->is_array())
        return Err(reader.error_at(at, type_fault(*value, "a sequence", "steps")));
      raw.steps = std::move(*value);
      break;
    case 1:
    // A null rule counts as absent and leaves the optional empty.
    case 2: {
      std::optional<LogicRule>& rule = member == 1 ? raw.abort_if : raw.retry_if;
      if (!value->is_null()) rule = std::move(*value);
      break;
    }
    // Accepts every uint64_t, including 0 and 18446744073709551615.
    default: {
      auto n = to_unsigned(*value, std::numeric_limits<uint64_t>::max(), "u64", kMembers[3]);
      if (!n) return Err(reader.error_at(at, n.error()));
      raw.max_duration_ms = *n;
    }
  }
  return {};
}

// Called with the reader on '{'. Known keys may each appear once, in any order. Unknown keys are
// skipped whatever their value and may repeat.
Result<void, Failure> read_object_form(JsonReader& reader, RawIntent& raw) {
  std::array<bool, kMembers.size()> seen{};
  reader.advance();
  if (reader.peek_token() != '}') {
    while (true) {
      reader.peek_token();
      const size_t key_at = reader.offset();
      auto key = reader.read_string();
      if (!key) return Err(std::move(key.error()));
      if (auto colon = reader.expect_colon(); !colon) return colon;
      size_t member = 0;
      while (member < kMembers.size() && kMembers[member] != *key) ++member;
      if (member == kMembers.size()) {
        // Skipped values are not built into JSON, so the tests find neither the nesting limit nor
        // the double range applied to them. Their syntax is still checked.
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
      } else {
        // The fault points at the key's opening quote: column 15 for the second "steps" in
        // {"steps": [], "steps": []}.
        if (seen[member]) {
          return Err(reader.error_at(key_at, "duplicate field `" + *key + "`"));
        }
        seen[member] = true;
        if (auto read = read_member(reader, member, raw); !read) return read;
      }
      // As used here, true means another member follows and false means the object closed.
      auto more = reader.next_or_close('}');
      if (!more) return Err(std::move(more.error()));
      if (!*more) break;
    }
  } else {
    // For an empty object, steps past '}' so the missing-steps fault below points at it.
    reader.advance();
  }
  // offset() is just past the closing brace, so minus one points at the brace: "{}" reports column
  // 2.
  if (!seen[0]) return Err(reader.error_at(reader.offset() - 1, missing_field("steps")));
  return {};
}

// Called with the reader on '['. Members are taken in kMembers order, and trailing ones may be
// left out, so [[...]] alone is complete. Steps comes first, so a non-empty array always supplies
// it.
Result<void, Failure> read_array_form(JsonReader& reader, RawIntent& raw) {
  const size_t open_at = reader.offset();
  reader.advance();
  if (reader.peek_token() == ']') {
    // The fault names the opening bracket, column 1 for "[]".
    return Err(
        reader.error_at(open_at, "invalid length 0, expected struct RawIntent with 4 elements"));
  }
  for (size_t member = 0;; ++member) {
    reader.peek_token();
    // Checked after peek_token so that a fifth element is reported at its own start: column 21 for
    // [[], null, null, 1, 2].
    if (member == kMembers.size()) {
      return Err(reader.error_at(reader.offset(),
                                 "trailing content, expected struct RawIntent with 4 elements"));
    }
    if (auto read = read_member(reader, member, raw); !read) return read;
    auto more = reader.next_or_close(']');
    if (!more) return Err(std::move(more.error()));
    if (!*more) return {};
  }
}

// The first significant character picks the form. Any other value is read in full only so its type
// can be named.
Result<RawIntent, Failure> read_raw(std::string_view text) {
  JsonReader reader(text);
  RawIntent raw;
  const char first = reader.peek_token();
  const size_t start = reader.offset();
  if (first == '{' || first == '[') {
    auto read = first == '{' ? read_object_form(reader, raw) : read_array_form(reader, raw);
    if (!read) return Err(std::move(read.error()));
  } else {
    // A scalar document sits at level 1. A syntax fault inside it is reported instead of the type
    // fault.
    auto value = reader.read_value(1);
    if (!value) return Err(std::move(value.error()));
    return Err(reader.error_at(
        start, "invalid type: " + describe_json(*value) + ", expected struct RawIntent"));
  }
  reader.peek_token();
  // Only whitespace may follow the document: {"steps": []} {} reports column 15.
  if (!reader.at_end()) return Err(reader.error_at(reader.offset(), "trailing content"));
  return raw;
}

}  // namespace

// Relies on variant_specs being in Op::Variant's order.
std::string_view Op::name() const {
  return variant_specs()[value.index()].op;
}

// Faults come in a fixed order, whatever the order of the text: any text fault, then the first bad
// step by index, then abort_if, then retry_if.
IntentResult<Intent> Intent::parse(std::string_view text) {
  auto raw = read_raw(text);
  // Every reading fault becomes IntentError::invalid with the "parse: " prefix.
  if (!raw) return Err(IntentError::invalid("parse: " + raw.error()));
  Intent intent;
  intent.steps.reserve(raw->steps.size());
  for (size_t i = 0; i < raw->steps.size(); ++i) {
    auto op = convert_step(raw->steps[i]);
    // Stops at the first bad step; later steps are never converted.
    if (!op) return Err(IntentError::invalid("step " + std::to_string(i) + ": " + op.error()));
    intent.steps.push_back(std::move(*op));
  }
  if (raw->abort_if) {
    if (auto valid = jsonlogic_validate(*raw->abort_if); !valid)
      return Err(std::move(valid.error()));
  }
  if (raw->retry_if) {
    if (auto valid = jsonlogic_validate(*raw->retry_if); !valid)
      return Err(std::move(valid.error()));
  }
  intent.abort_if = std::move(raw->abort_if);
  intent.retry_if = std::move(raw->retry_if);
  intent.max_duration_ms = raw->max_duration_ms;
  return intent;
}

}  // namespace orvik
