#include <gtest/gtest.h>

#include "core/log.hpp"
#include "session/session_test_fixture.hpp"

namespace orvik {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class FindTest : public testing_support::SessionFixture {
 protected:
  // Removes the subscriber that capture_log installs, so it does not outlive the test.
  void TearDown() override { log::uninstall_for_tests(); }

  // Log lines without their time stamp.
  void capture_log() {
    log::SubscriberOptions options;
    options.threshold = log::Level::Debug;
    options.color = false;
    options.sink = [this](std::string_view line) {
      // Drops everything up to the first space, the time stamp, so each line starts at its level.
      lines_.emplace_back(line.substr(line.find(' ') + 1));
    };
    ASSERT_TRUE(log::install(std::move(options)));
  }

  bool logged(std::string_view fragment) const {
    for (const std::string& line : lines_) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  // Folds a result into one string: the element's name, or the error message after "error: ".
  std::string found_name(const By& by) {
    SessionResult<uia::ElementPtr> found = session().find(by);
    if (!found) return "error: " + found.error().message();
    return uia::element_name(**found);
  }

  std::vector<std::string> lines_;
};

TEST_F(FindTest, AHitIsCachedAndTheNextFindVerifiesTheCachedPoint) {
  // A zero timeout gives one attempt, so each find here is a single pass through cache and tree.
  session().set_timeout_ms(0);
  EXPECT_EQ(found_name(By::name("plain")), "Plain");
  EXPECT_EQ(session().locator_cache().size(), 1u);
  EXPECT_EQ(session().mirror().seq(), 1u);

  // Another element now sits at the stored centre with an equal name, and the tree would find
  // a different one first: the cache answers, and nothing is re-stored or bumped.
  json windows = default_windows();
  windows[0]["elements"] =
      json::array({{{"name", "Plain old"}, {"role", "button"}, {"rect", {500, 500, 600, 600}}},
                   {{"name", "PLAIN"}, {"role", "edit"}, {"rect", {110, 10, 150, 30}}}});
  load(windows);
  capture_log();
  SessionResult<uia::ElementPtr> again = session().find(By::name("plain"));
  ASSERT_TRUE(again.ok());
  // The element at the cached point is accepted though it is an edit and its name differs in case,
  // because a name query's key has role "*".
  EXPECT_EQ(uia::element_name(**again), "PLAIN");
  EXPECT_EQ(session().mirror().seq(), 1u);
  EXPECT_TRUE(
      logged("DEBUG find{by=Name(\"plain\") timeout_ms=0}: orvik_session::session: "
             "locator cache HIT attempt=0\n"));
}

// The tree takes "OK Button" for "OK", but the cache check rejects that name, so the second find
// invalidates, searches again and stores again, leaving one entry and a sequence of 2.
TEST_F(FindTest, ASubstringHitIsStaleOnTheNextFindAndSearchedAgain) {
  session().set_timeout_ms(0);
  EXPECT_EQ(found_name(By::name("OK")), "OK Button");
  capture_log();
  EXPECT_EQ(found_name(By::name("OK")), "OK Button");
  EXPECT_TRUE(logged("locator cache STALE, invalidating\n"));
  EXPECT_TRUE(logged("find hit attempt=0 lookup_us="));
  EXPECT_EQ(session().mirror().seq(), 2u) << "stored again after the tree search";
  EXPECT_EQ(session().locator_cache().size(), 1u);
}

TEST_F(FindTest, RoleQueriesVerifyCompatibleRolesOneWayOnly) {
  session().set_timeout_ms(0);
  // No element is a list: the tree search falls back to the list item, which then verifies.
  EXPECT_EQ(found_name(By::role("list")), "Row");
  capture_log();
  // The cached list item point is now accepted for a list query.
  EXPECT_EQ(found_name(By::role("list")), "Row");
  EXPECT_TRUE(logged("locator cache HIT"));

  // A listitem query does not accept a cached list.
  const uint64_t hwnd = session().foreground_window();
  // With a stored listitem entry and element 4 turned into a list, the listitem query is expected
  // to reject what it finds at the point and search the tree.
  session().locator_cache().put(locator_key_for(hwnd, "listitem", "*"), {10, 70, 50, 90});
  json windows = default_windows();
  windows[0]["elements"][4]["role"] = "list";
  windows[0]["elements"].push_back(
      {{"name", "Item"}, {"role", "listitem"}, {"rect", {1, 1, 2, 2}}});
  load(windows);
  // Clears lines from the earlier finds so the STALE check sees only this one.
  lines_.clear();
  EXPECT_EQ(found_name(By::role("listitem")), "Item");
  EXPECT_TRUE(logged("locator cache STALE"));
}

TEST_F(FindTest, AnElementWithoutRectangleIsReturnedButNotCached) {
  session().set_timeout_ms(0);
  EXPECT_EQ(found_name(By::name("Nowhere")), "Nowhere");
  // search_once stores only when element_rect yields a rectangle, so neither the cache nor the
  // sequence changes.
  EXPECT_EQ(session().locator_cache().size(), 0u);
  EXPECT_EQ(session().mirror().seq(), 0u);
}

TEST_F(FindTest, TimeoutZeroMakesOneAttemptThenFailsWithTheScreenshot) {
  session().set_timeout_ms(0);
  capture_log();
  SessionResult<uia::ElementPtr> found = session().find(By::name("Missing"));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(), "Element not found: name=Missing");
  EXPECT_EQ(found.error().screenshot(), (capture::Bytes{0x89, 'P', 'N', 'G'}));
  // The deadline has passed when the only attempt misses, so the loop breaks before any wait and
  // one PNG capture is taken.
  EXPECT_TRUE(changes_.limits.empty()) << "no wait after the only attempt";
  EXPECT_EQ(capture_.screen_calls, 1);
  EXPECT_TRUE(
      logged("WARN find{by=Name(\"Missing\") timeout_ms=0}: orvik_session::session: "
             "find timeout, capturing screenshot action=name=Missing\n"));
}

TEST_F(FindTest, AFailedTimeoutScreenshotIsLeftOut) {
  session().set_timeout_ms(0);
  // Whether the capture returns its error or panics, find_timeout_screenshot gives nothing and the
  // not-found error is still returned.
  for (const bool panic : {false, true}) {
    capture_.png = Err(CoreError::capture_failed("duplication unavailable"));
    capture_.panic = panic;
    SessionResult<uia::ElementPtr> found = session().find(By::role("slider"));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message(), "Element not found: role=slider");
    EXPECT_FALSE(found.error().screenshot().has_value());
  }
}

// At 3200 ms, forty waits of 25 ms reach 1000, twenty-seven of 75 reach 3025, one of 150 reaches
// 3175, and the last wants 150 but is cut to the remaining 25.
TEST_F(FindTest, WaitsBackOffWithTheTimeSpentAndStopAtTheDeadline) {
  session().set_timeout_ms(3200);
  SessionResult<uia::ElementPtr> found = session().find(By::name("Missing"));
  ASSERT_FALSE(found.ok());
  const std::vector<milliseconds>& waits = changes_.limits;
  ASSERT_FALSE(waits.empty());
  milliseconds total{0};
  for (size_t i = 0; i < waits.size(); ++i) {
    // The expected wait follows from the time spent so far, taken as the sum of the earlier waits.
    const milliseconds expected = total < milliseconds(1000)   ? milliseconds(25)
                                  : total < milliseconds(3000) ? milliseconds(75)
                                                               : milliseconds(150);
    // The last wait is left out here because the deadline cuts it.
    if (i + 1 < waits.size()) {
      EXPECT_EQ(waits[i], expected) << "wait " << i << " at " << total.count();
    }
    total += waits[i];
  }
  EXPECT_EQ(total, milliseconds(3200)) << "the last wait is cut at the deadline";
  EXPECT_EQ(waits.back(), milliseconds(25)) << "150 ms wanted at 3175 ms";
}

TEST_F(FindTest, ADesktopChangeWakesTheSearchAfterAShortPause) {
  session().set_timeout_ms(5000);
  json windows = default_windows();
  windows[0]["elements"].push_back({{"name", "Late"}, {"role", "button"}, {"rect", {1, 1, 5, 5}}});
  // The change arrives 3 ms into the first wait; find then sleeps kPauseAfterChange and finds the
  // element on its second attempt.
  changes_.script.push_back({milliseconds(3), [&] { load(windows); }});
  capture_log();
  const Clock::time_point start = clock_.now();
  EXPECT_EQ(found_name(By::name("Late")), "Late");
  EXPECT_EQ(clock_.now() - start, milliseconds(13)) << "3 ms until the change, then 10 ms";
  EXPECT_TRUE(logged("find hit attempt=1 "));
}

TEST_F(FindTest, AWaitEndingAtTheDeadlineEndsTheSearchWithoutAnotherAttempt) {
  // The element appears during the fourth wait, which ends exactly at the 100 ms deadline:
  // quietly, or with a change reported at that very moment.
  for (const bool reported : {false, true}) {
    SCOPED_TRACE(reported ? "change reported" : "quiet");
    load(default_windows());
    changes_.limits.clear();
    json windows = default_windows();
    windows[0]["elements"].push_back(
        {{"name", "Late"}, {"role", "button"}, {"rect", {1, 1, 5, 5}}});
    changes_.on_wait = [&](size_t n) {
      if (n != 4) return;
      if (reported) {
        // Reported 25 ms into the fourth wait, the change lands exactly at 100 ms, where the
        // deadline check after it breaks before the pause.
        changes_.script.push_back({milliseconds(25), [&] { load(windows); }});
      } else {
        load(windows);
      }
    };
    session().set_timeout_ms(100);
    const Clock::time_point start = clock_.now();
    // Four 25 ms waits reach the deadline, and each deadline break after a wait comes before
    // another attempt, so the new element is never seen.
    EXPECT_EQ(found_name(By::name("Late")), "error: Element not found: name=Late");
    EXPECT_EQ(clock_.now() - start, milliseconds(100));
    EXPECT_EQ(changes_.limits.size(), 4u);
  }
}

// The key is computed once at the start from window 100, while each attempt's tree search reads
// the current foreground, so the hit in window 200 after three misses is stored under 100.
TEST_F(FindTest, ALateHitCountsEveryMissAndIsStoredUnderTheStartingForeground) {
  session().set_timeout_ms(5000);
  // During the third quiet wait another window comes to the front, holding the element.
  json windows = default_windows();
  windows[0]["foreground"] = false;
  windows.push_back(
      {{"hwnd", 200},
       {"title", "Other"},
       {"pid", 43},
       {"foreground", true},
       {"rect", {0, 0, 400, 300}},
       {"elements", {{{"name", "Late"}, {"role", "button"}, {"rect", {1, 1, 5, 5}}}}}});
  changes_.on_wait = [&](size_t n) {
    if (n == 3) load(windows);
  };
  capture_log();
  EXPECT_EQ(found_name(By::name("Late")), "Late");
  EXPECT_EQ(session().foreground_window(), 200u);
  EXPECT_TRUE(logged("find hit attempt=3 "));
  EXPECT_TRUE(session().locator_cache().get(locator_key_for(100, "*", "Late")).has_value());
  EXPECT_FALSE(session().locator_cache().get(locator_key_for(200, "*", "Late")).has_value());
}

TEST_F(FindTest, AnUnrepresentableTimeoutMeansNoDeadline) {
  // The deadline saturates to time_point::max, so passed() is never true and cut() passes each
  // wait through unchanged.
  session().set_timeout_ms(UINT64_MAX);
  json windows = default_windows();
  windows[0]["elements"].push_back({{"name", "Late"}, {"role", "button"}, {"rect", {1, 1, 5, 5}}});
  changes_.on_wait = [&](size_t n) {
    if (n == 3) load(windows);
  };
  EXPECT_EQ(found_name(By::name("Late")), "Late");
  // The element appears during the third wait, so the fourth attempt finds it after three waits.
  EXPECT_EQ(changes_.limits.size(), 3u);
}

TEST_F(FindTest, TheStopEndsAWaitingSearchAtTheNextAttempt) {
  session().set_timeout_ms(5000);
  changes_.on_wait = [&](size_t n) {
    // Set during the second wait; the stop check at the top of the next attempt ends the search
    // without a screenshot.
    if (n == 2) stopped = true;
  };
  SessionResult<uia::ElementPtr> found = session().find(By::name("Missing"));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().kind(), SessionError::Kind::Stopped);
  EXPECT_EQ(changes_.limits.size(), 2u);
  EXPECT_EQ(capture_.screen_calls, 0);
}

TEST_F(FindTest, ADescriptionIsRefusedBeforeTheStopTest) {
  stopped = true;
  SessionResult<uia::ElementPtr> found = session().find(By::description("the blue one"));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(),
            "Vision error: By::Description not supported by find(); use find_by_description() or "
            "click_by_description() to get coordinates. desc=the blue one");
  EXPECT_EQ(session().find(By::name("OK")).error().kind(), SessionError::Kind::Stopped);
}

TEST_F(FindTest, TheSpanShowsTheLocatorInItsEscapedDebugForm) {
  session().set_timeout_ms(0);
  capture_log();
  static_cast<void>(session().find(By::name("say \"a\u0301\"\t")));
  // by.debug() escapes the quotes, the combining accent as u{301} and the tab, as the expected
  // span text shows.
  EXPECT_TRUE(logged("find{by=Name(\"say \\\"a\\u{301}\\\"\\t\") timeout_ms=0}"));
}

// An automation object whose tree cannot be walked at all.
class BrokenAutomation final : public uia::Automation {
 public:
  // Every tree entry point fails and element_from_point finds nothing, so no cached point can
  // resolve.
  CoreResult<uia::ElementPtr> root_element() override {
    return Err(CoreError::win32(0x80004005u, "GetRootElement"));
  }
  CoreResult<uia::ElementPtr> element_from_handle(uia::WindowHandle) override {
    return Err(CoreError::win32(0x80040201u, "ElementFromHandle"));
  }
  uia::ElementPtr element_from_point(Point) override { return nullptr; }
  CoreResult<std::unique_ptr<uia::TreeWalker>> control_view_walker() override {
    return Err(CoreError::win32(0x80004005u, "ControlViewWalker"));
  }
};

TEST_F(FindTest, ATreeSearchErrorEndsTheSearchAtOnce) {
  automation_override = std::make_unique<BrokenAutomation>();
  // With the cached point unresolvable the entry is invalidated, and the tree search's error
  // returns from find at once, with no wait.
  session().locator_cache().put(locator_key_for(100, "*", "OK"), {10, 10, 50, 30});
  SessionResult<uia::ElementPtr> found = session().find(By::name("OK"));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), SessionError::from_core(CoreError::win32(0x80004005u, "GetRootElement")))
      << "the desktop stage decides; the window stage's error is dropped";
  EXPECT_TRUE(changes_.limits.empty());
  EXPECT_EQ(session().locator_cache().size(), 0u) << "the unresolvable entry was invalidated";
}

TEST_F(FindTest, KeysCopyTheirTextsAndFollowTheForegroundWindow) {
  // A name key keeps the text untouched with role "*"; a role key has text "*"; a description gets
  // no key.
  EXPECT_EQ(find_query_key(By::name(" OK "), 100), (LocatorKey{100, "*", " OK "}));
  EXPECT_EQ(find_query_key(By::role("Button"), 0), (LocatorKey{0, "Button", "*"}));
  EXPECT_FALSE(find_query_key(By::description("x"), 100).has_value());
  EXPECT_EQ(session().foreground_window(), 100u);
}

}  // namespace
}  // namespace orvik
