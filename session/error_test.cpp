/*
 * Pins the rendered text of every SessionError factory and the numeric positions of the Kind
 * enumerators.
 */
#include "session/error.hpp"

#include <gtest/gtest.h>

#include "cache/uia_mirror.hpp"
#include "intent/intent_error.hpp"

namespace orvik {
namespace {

TEST(SessionError, EveryVariantRendersItsMessage) {
  // Each pair holds an error and its exact message; the screenshot case shows that the bytes never
  // reach the text, and a default CacheError renders as "stub".
  const std::vector<std::pair<SessionError, std::string>> cases = {
      {SessionError::element_not_found("Name(\"OK\")"), "Element not found: Name(\"OK\")"},
      {SessionError::element_not_found("x", std::vector<uint8_t>{1, 2, 3}), "Element not found: x"},
      {SessionError::element_not_interactable("", "element is disabled"),
       "Element not interactable:  - element is disabled"},
      {SessionError::stopped(), "Orvik stopped by emergency stop (Ctrl+Alt+G)"},
      {SessionError::timeout("wait_for_text:Saved", 2500),
       "Timeout after 2500ms waiting for: wait_for_text:Saved"},
      {SessionError::uia_unavailable("notepad"), "UIA unavailable for app: notepad"},
      {SessionError::process_not_found("calc"), "Process not found: calc"},
      {SessionError::from_core(CoreError::win32(0, "unknown key name")),
       "Core error: Win32 error 0x00000000 in unknown key name"},
      {SessionError::cache("stub"), "Cache error: stub"},
      {SessionError::intent("invalid intent: parse: x"), "Intent error: invalid intent: parse: x"},
      {SessionError::from_cache(CacheError{}), "Cache error: stub"},
      {SessionError::from_intent(IntentError::invalid("step 2: missing field `target`")),
       "Intent error: invalid intent: step 2: missing field `target`"},
      {SessionError::vision("no choices in response"), "Vision error: no choices in response"},
      {SessionError::config("ANTHROPIC_API_KEY not set"),
       "Configuration error: ANTHROPIC_API_KEY not set"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

// Stopped, Core and Config at 2, 6 and 10 check the start, middle and end of the enum, so
// inserting or reordering a Kind fails here.
TEST(SessionError, KindsKeepTheirOrder) {
  EXPECT_EQ(static_cast<int>(SessionError::stopped().kind()), 2);
  // job_timeout only serves to reach a Core error; its own content does not matter here.
  EXPECT_EQ(static_cast<int>(SessionError::from_core(CoreError::job_timeout()).kind()), 6);
  EXPECT_EQ(static_cast<int>(SessionError::config("x").kind()), 10);
}

}  // namespace
}  // namespace orvik
