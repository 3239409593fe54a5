#pragma once
// The twelve-operator JsonLogic dialect of intent conditions: ! == != < > <= >= && || in
// contains var. Operators yield booleans, `var` a copy of part of the data, literals
// themselves. Rules read by the intent reader nest at most JsonReader::kMaxDepth levels,
// which bounds the recursion of both operations.
#include <nlohmann/json.hpp>

#include "intent/intent_error.hpp"

namespace orvik {

// A rule as written in the document: a literal or a one-member operator object.
using LogicRule = nlohmann::json;

// Checks a rule before it is run; the first fault of a depth-first walk, arguments left to
// right. Stricter than evaluation for `!` (exactly one argument) and for literal arrays.
IntentResult<void> jsonlogic_validate(const LogicRule& rule);

// The rule's value over `data`; the first fault met, arguments evaluated left to right.
IntentResult<nlohmann::json> jsonlogic_eval(const LogicRule& rule, const nlohmann::json& data);

}  // namespace orvik
