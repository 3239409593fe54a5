/*
 * Checks that UniqueHandle hands ownership over on move and closes its handle on reset, and that
 * Bstr views, moves and keeps embedded NULs.
 */
#include <gtest/gtest.h>

#include "core/win32/handles.hpp"

namespace orvik::win32 {
namespace {

TEST(Win32Handles, OwnersCloseOnceAndMove) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const HANDLE raw = event.get();
  UniqueHandle moved(std::move(event));
  EXPECT_FALSE(event);
  EXPECT_EQ(moved.get(), raw);
  moved.reset();
  DWORD flags = 0;
  // GetHandleInformation fails on a closed handle, which proves that reset closed it.
  EXPECT_FALSE(GetHandleInformation(raw, &flags));  // closed

  Bstr text(L"h\u00e9llo");
  EXPECT_EQ(text.view(), u"h\u00e9llo");
  Bstr other = std::move(text);
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_EQ(other.view().size(), 5u);
  const Bstr with_nul{std::u16string_view(u"a\0b", 3)};
  EXPECT_EQ(with_nul.view(), std::u16string_view(u"a\0b", 3));
}

}  // namespace
}  // namespace orvik::win32
