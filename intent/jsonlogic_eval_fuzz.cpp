// JsonLogic validation and evaluation of any JSON value the intent reader accepts. A document
// [rule, {data}] supplies its own data; anything else is a rule over a run context.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/json_reader.hpp"
#include "intent/jsonlogic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto document = orvik::read_json(text);
  if (!document) return 0;
  nlohmann::json rule = std::move(*document);
  nlohmann::json data = {{"extra", nullptr}, {"last_error", "op failed: x"}, {"last_op_index", 1}};
  if (rule.is_array() && rule.size() == 2 && rule[1].is_object()) {
    data = std::move(rule[1]);
    rule = nlohmann::json(std::move(rule[0]));
  }
  const auto valid = orvik::jsonlogic_validate(rule);
  const auto value = orvik::jsonlogic_eval(rule, data);
  // A valid rule can fail only where validation does not look: inside `var`.
  if (valid && !value && value.error().text() != "var expects string") __builtin_trap();
  // Every operator but `var` yields a boolean.
  if (value && rule.is_object() && rule.begin().key() != "var" && !value->is_boolean()) {
    __builtin_trap();
  }
  return 0;
}
