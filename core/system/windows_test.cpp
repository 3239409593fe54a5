/*
 * Tests the platform-neutral parts of the window module: show-state parsing, title matching, and
 * force_foreground's call order and timing. The force_foreground tests run against
 * ScriptedWindows, a backend that logs each call. A test can set its foreground window, the thread
 * of each window, and whether foreground requests are honoured.
 */
#include "core/system/windows.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvik::windows {
namespace {

TEST(ShowState, ExactNamesInAnyCase) {
  // Only the four exact names pass, in any case; a plural, a prefix, a surrounding space and the
  // empty string are all rejected.
  const std::pair<const char*, std::optional<ShowState>> cases[] = {
      {"maximize", ShowState::Maximize},
      {"MaXiMiZe", ShowState::Maximize},
      {"minimize", ShowState::Minimize},
      {"Restore", ShowState::Restore},
      {"CLOSE", ShowState::Close},
      {"maximized", std::nullopt},
      {"max", std::nullopt},
      {"restore ", std::nullopt},
      {" close", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, state] : cases)
    EXPECT_EQ(parse_show_state(text), state) << '"' << text << '"';
}

TEST(TitleMatching, CaseInsensitiveSubstringAfterFullLowerCasing) {
  const struct {
    const char* title;
    const char* name;
    bool match;
  } cases[] = {
      {"Untitled - Notepad", "notepad", true},
      {"Untitled - Notepad", "NOTEPAD", true},
      {"Untitled - Notepad", "", true},
      {"Untitled - Notepad", "notepad ", false},                   // nothing is trimmed
      {"\xC3\x89T\xC3\x89 - Rapport", "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ / été
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86",
       true},  // ΣΟΦΙΑ / σοφ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8",
       true},                                         // ПРИВЕТ / при
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", true},  // İ lower-cases to i + combining dot
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false},  // lower-casing, not case folding
      {"Editor", "edits", false},
  };
  // An empty name matches and a trailing space does not; letters outside ASCII match across case
  // because both sides are lower-cased before the substring search.
  for (const auto& c : cases)
    EXPECT_EQ(title_matches(c.title, c.name), c.match) << c.title << " / " << c.name;
}

TEST(TitleMatching, WindowsMatchingKeepsOrderAndTakesALowerCasedNeedle) {
  std::vector<WindowRecord> records{{.title = "Report \xC3\x89T\xC3\x89", .hwnd = 1},
                                    {.title = "Notepad", .hwnd = 2},
                                    {.title = "\xC3\xA9t\xC3\xA9 notes", .hwnd = 3}};
  // The needle is passed lower-cased. Records 1 and 3 contain it once their titles are lower-cased
  // and record 2 does not, and the hits keep their input order.
  const std::vector<WindowRecord> hits = windows_matching(records, "\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].hwnd, 1u);
  EXPECT_EQ(hits[1].hwnd, 3u);
}

// Records the calls force_foreground makes, in order.
class ScriptedWindows final : public WindowBackend {
 public:
  std::vector<WindowHandle> top_level_windows() override { return {}; }
  bool is_visible(WindowHandle) override { return true; }
  // A window is minimized only when the test has put it into iconic.
  bool is_iconic(WindowHandle hwnd) override { return iconic.contains(hwnd); }
  std::u16string title(WindowHandle) override { return u""; }
  WindowHandle foreground() override {
    ++foreground_reads;
    return fg;
  }
  uint32_t process_id(WindowHandle) override { return 0; }
  uint32_t thread_id(WindowHandle hwnd) override {
    // Windows without an entry report thread 0, as a vanished window does.
    return threads.contains(hwnd) ? threads[hwnd] : 0;
  }
  uint32_t current_thread_id() override { return self; }
  void attach_input(uint32_t from, uint32_t to, bool attach) override {
    calls.push_back((attach ? "attach " : "detach ") + std::to_string(from) + ">" +
                    std::to_string(to));
  }
  void show(WindowHandle, ShowCommand command) override {
    // The command is logged by its ShowCommand value, so "show 5" is Show and "show 9" is Restore.
    calls.push_back("show " + std::to_string(static_cast<int>(command)));
  }
  void bring_to_top(WindowHandle) override { calls.push_back("top"); }
  // The request is logged either way, but the foreground moves only when accepts_foreground is
  // set; clearing it scripts a refusal.
  void set_foreground(WindowHandle hwnd) override {
    calls.push_back("foreground");
    if (accepts_foreground) fg = hwnd;
  }
  void post_close(WindowHandle) override {}
  std::optional<Rect> rect(WindowHandle) override { return std::nullopt; }

  WindowHandle fg = 0;
  // The calling thread is 1, so a window mapped to thread 1 needs no attach.
  uint32_t self = 1;
  std::map<WindowHandle, uint32_t> threads;
  std::set<WindowHandle> iconic;
  bool accepts_foreground = true;
  int foreground_reads = 0;
  std::vector<std::string> calls;
};

// With this thread as 1, each of the foreground and target threads is attached when it is nonzero,
// not 1 and not already attached; the detaches follow the foreground request in the same order.
TEST(ForceForeground, AttachesOnlyToOtherThreadsAndDetachesBeforeConfirming) {
  // Window 10 is the foreground window; 11 is the target.
  const struct {
    const char* what;
    WindowHandle fg;
    std::map<WindowHandle, uint32_t> threads;
    bool target_iconic;
    std::vector<std::string> calls;
  } cases[] = {
      {"two other threads",
       10,
       {{10, 20}, {11, 30}},
       false,
       {"attach 1>20", "attach 1>30", "show 5", "top", "foreground", "detach 1>20", "detach 1>30"}},
      {"no foreground window",
       0,
       {{11, 30}},
       false,
       {"attach 1>30", "show 5", "top", "foreground", "detach 1>30"}},
      {"target on the foreground thread",
       10,
       {{10, 20}, {11, 20}},
       false,
       {"attach 1>20", "show 5", "top", "foreground", "detach 1>20"}},
      {"foreground on this thread",
       10,
       {{10, 1}, {11, 30}},
       false,
       {"attach 1>30", "show 5", "top", "foreground", "detach 1>30"}},
      {"target gone",
       10,
       {{10, 20}},
       false,
       {"attach 1>20", "show 5", "top", "foreground", "detach 1>20"}},
      {"minimized target is restored first",
       10,
       {{10, 1}, {11, 1}},
       true,
       {"show 9", "show 5", "top", "foreground"}},
  };
  // Each case gets a fresh backend and clock, so the call lists stay apart; foreground requests
  // are honoured, so every case confirms on the first read.
  for (const auto& c : cases) {
    ScriptedWindows backend;
    backend.fg = c.fg;
    backend.threads = c.threads;
    if (c.target_iconic) backend.iconic.insert(11);
    ManualClock clock;
    WindowManager manager(backend, clock, [] { return true; });
    EXPECT_TRUE(manager.force_foreground(11, 600)) << c.what;
    EXPECT_EQ(backend.calls, c.calls) << c.what;
  }
}

TEST(ForceForeground, AlreadyForegroundDoesNothingAndRefusalIsPolledUntilTheTimeout) {
  ScriptedWindows backend;
  backend.fg = 11;
  backend.iconic.insert(11);  // a minimized foreground window is not restored
  ManualClock clock;
  WindowManager manager(backend, clock, [] { return true; });
  // Window 11 is already in front, so the call returns before any backend action.
  EXPECT_TRUE(manager.force_foreground(11, 600));
  EXPECT_TRUE(backend.calls.empty());

  backend.fg = 10;
  // From here the foreground stays on 10 whatever is asked, so confirmation can only time out.
  backend.accepts_foreground = false;
  // The count restarts so that only this call's foreground reads are checked.
  backend.foreground_reads = 0;
  const auto start = clock.now();
  EXPECT_FALSE(manager.force_foreground(11, 600));
  // The clock advanced only in 15 ms pauses until 600 ms had passed, which is 40 pauses.
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(600));
  // One read before acting, then the first confirmation and one after each 15 ms pause.
  EXPECT_EQ(backend.foreground_reads, 1 + 1 + 40);
}

}  // namespace
}  // namespace orvik::windows
