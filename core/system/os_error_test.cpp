#include "core/system/os_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvik {
namespace {

TEST(OsErrorText, ACodeWithoutASystemMessageReadsAlikeInBothBuilds) {
  // Bit 29 marks a code as an application's own: no system has a message for it.
  EXPECT_EQ(os_error_text(0x20000001), "Unknown error 536870913 (os error 536870913)");

  const std::string known = os_error_text(2);  // no such file
  EXPECT_TRUE(known.ends_with(" (os error 2)")) << known;
  EXPECT_FALSE(known.starts_with("Unknown error")) << known;
}

}  // namespace
}  // namespace orvik
