/*
 * Sets and unsets one test variable through several values, checking get, nonblank and is_nonempty
 * for each, and unsets it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/system/env.hpp"

namespace orvik::env {
namespace {

TEST(Env, UnicodeValuesTrimmingAndPresence) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> get, nonblank;
    bool nonempty;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, std::nullopt, false}, {"", "", std::nullopt, false},
      {" \u3000 ", " \u3000 ", std::nullopt, true}, {"  key\n", "  key\n", "key", true},
      {"\xff", std::nullopt, std::nullopt, true},  // not Unicode: unset, but NO_COLOR-style set
  };
  for (const Case& c : cases) {
    if (c.value) {
      setenv("ORVIK_TEST_VAR", c.value, 1);
    } else {
      unsetenv("ORVIK_TEST_VAR");
    }
    EXPECT_EQ(get("ORVIK_TEST_VAR"), c.get) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(nonblank("ORVIK_TEST_VAR"), c.nonblank) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(is_nonempty("ORVIK_TEST_VAR"), c.nonempty) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ORVIK_TEST_VAR");
}

}  // namespace
}  // namespace orvik::env
