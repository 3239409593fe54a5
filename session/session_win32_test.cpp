// The session over the real platform: Session::create and a find and click by name against
// test_window.exe through the test UI Automation server (tests/wine/run-with-uia-server.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "session/session.hpp"
#include "tests/support/test_window_process.hpp"

namespace orvik {
namespace {

TEST(UiaServerSession, CreatedOverThePlatformFindsAndClicksByName) {
  if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr) GTEST_SKIP() << "needs the test UIA server";
  auto window = test::TestWindowProcess::start();
  ASSERT_TRUE(window);
  SessionResult<std::unique_ptr<Session>> created = Session::create();
  ASSERT_TRUE(created.ok()) << created.error().message();
  Session& session = **created;
  EXPECT_EQ(session.timeout_ms(), 5000u);

  SessionResult<uia::ElementPtr> ok = session.find(By::name("ok"));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(uia::element_name(**ok), "OK");
  ASSERT_TRUE(session.click_element(**ok).ok());
  EXPECT_TRUE(window->wait_for_line("click ok"));
  EXPECT_EQ(session.mirror().seq(), 1u);

  // The second find is answered from the locator cache by the point lookup.
  SessionResult<uia::ElementPtr> again = session.find(By::name("ok"));
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(uia::element_name(**again), "OK");
  EXPECT_EQ(session.mirror().seq(), 1u);

  session.set_timeout_ms(0);
  SessionResult<uia::ElementPtr> missing = session.find(By::name("no such element"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Element not found: name=no such element");
}

}  // namespace
}  // namespace orvik
