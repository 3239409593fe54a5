/*
 * Checks how ReflectionStore renders: nothing until a failure is remembered, failures printed raw
 * under one header in the order recorded, and at most five remembered entries, successes included.
 * The header constant must match the text in render exactly.
 */
#include "session/reflection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvik {
namespace {

constexpr const char* kHeader = "[Reflection - previous failed attempts, do not repeat]:";

TEST(ReflectionStore, RendersNothingWithoutFailures) {
  ReflectionStore store;
  EXPECT_FALSE(store.render());
  store.record_success("som 'OK' -> (1,2)");
  EXPECT_FALSE(store.render());
}

TEST(ReflectionStore, RendersFailuresOfEveryDescriptionUnescaped) {
  ReflectionStore store;
  store.record_failure("locate 'Save'", "not found");
  store.record_success("locate 'OK' -> (3,4)");
  // Quotes and a newline in the attempt are copied raw, unlike the debug forms of locators.
  store.record_failure("locate 'say \"hi\"\nnow'", "not found");
  EXPECT_EQ(store.render(), std::string(kHeader) +
                                "\n- locate 'Save' \xE2\x86\x92 not found"
                                "\n- locate 'say \"hi\"\nnow' \xE2\x86\x92 not found");
}

TEST(ReflectionStore, KeepsTheNewestFiveEntries) {
  ReflectionStore store;
  // Six failures into a store of five evict the first, leaving 2 to 6.
  for (int i = 1; i <= 6; ++i)
    store.record_failure("locate '" + std::to_string(i) + "'", "not found");
  ASSERT_EQ(store.entries().size(), 5u);
  std::string expected = kHeader;
  for (int i = 2; i <= 6; ++i)
    expected += "\n- locate '" + std::to_string(i) + "' \xE2\x86\x92 not found";
  EXPECT_EQ(store.render(), expected);

  // A success also takes a slot and evicts '2'. The remaining four failure lines each begin with a
  // newline, giving 4 newlines.
  store.record_success("locate 'x' -> (1,1)");
  const std::string text = *store.render();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(text.find("locate '2'"), std::string::npos);

  // Four more successes push out the last failures, and five successes render nothing.
  for (int i = 0; i < 4; ++i) store.record_success("som 'y' -> (0,0)");
  EXPECT_FALSE(store.render());
}

}  // namespace
}  // namespace orvik
