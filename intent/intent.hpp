#pragma once
// An intent: desktop steps run in order under a time budget, with conditions consulted after a
// failed attempt (abort the run, retry the step). Read from a JSON document in object form
// {"steps": [...], "abort_if": ..., "retry_if": ..., "max_duration_ms": n} or positional form
// [steps, abort_if, retry_if, max_duration_ms]; a step is {"op": name, fields...} or
// [name, fields in order...].
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "intent/intent_error.hpp"
#include "intent/jsonlogic.hpp"

namespace orvik {

// One step. Texts are kept as written; they mean something only when the step runs.
struct Op {
  struct Click {
    std::string target;
    bool operator==(const Click&) const = default;
  };
  struct Type {
    std::string target;
    std::string text;
    bool operator==(const Type&) const = default;
  };
  struct Press {
    std::string key;
    bool operator==(const Press&) const = default;
  };
  struct Hotkey {
    std::vector<std::string> modifiers;
    std::string key;
    bool operator==(const Hotkey&) const = default;
  };
  struct WaitForText {
    std::string text;
    bool appears = true;
    uint64_t timeout_ms = 5000;
    bool operator==(const WaitForText&) const = default;
  };
  struct WaitUntil {
    LogicRule condition;  // not validated: evaluated when the step runs
    uint64_t timeout_ms = 5000;
    bool operator==(const WaitUntil&) const = default;
  };
  struct WaitForIdle {
    uint32_t stable_frames = 3;
    uint64_t timeout_ms = 5000;
    bool operator==(const WaitForIdle&) const = default;
  };
  struct Navigate {
    std::string url;
    bool operator==(const Navigate&) const = default;
  };
  struct FocusWindow {
    std::string name;
    bool operator==(const FocusWindow&) const = default;
  };
  struct Screenshot {
    bool operator==(const Screenshot&) const = default;
  };

  // The alternatives in the order of the op names.
  using Variant = std::variant<Click, Type, Press, Hotkey, WaitForText, WaitUntil, WaitForIdle,
                               Navigate, FocusWindow, Screenshot>;
  Variant value;

  // The name that the step's "op" member carries ("wait_for_text").
  std::string_view name() const;

  bool operator==(const Op&) const = default;
};

struct Intent {
  std::vector<Op> steps;
  std::optional<LogicRule> abort_if;
  std::optional<LogicRule> retry_if;
  uint64_t max_duration_ms = 30000;

  // Reads and checks a whole document. The first fault is reported, in this order: the text
  // ("parse: ..." with line and column), the steps in order ("step {i}: ..."), then abort_if
  // and retry_if (the validator's message as it is). Always IntentError::Invalid.
  static IntentResult<Intent> parse(std::string_view text);
};

}  // namespace orvik
