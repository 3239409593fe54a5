// The stand-in desktop as one model: what one backend does, the others see.
#include "core/standin/desktop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/capture/screen.hpp"
#include "core/clock.hpp"
#include "core/input/input.hpp"
#include "core/ocr/ocr.hpp"
#include "core/process/manager.hpp"
#include "core/system/clipboard.hpp"
#include "core/system/windows.hpp"
#include "core/uia/event_bus.hpp"
#include "core/uia/tree.hpp"

namespace orvik::standin {
namespace {

using nlohmann::json;

// A minimal section type for the SectionState test: from_fixture keeps the "clipboard" member's
// text when it is a string and turns anything else into an empty string, which the final check in
// the test relies on.
struct Clip {
  std::string text;
  static Clip from_fixture(const nlohmann::json& section) {
    return Clip{section.is_string() ? section.get<std::string>() : ""};
  }
};

// A SectionState registered once is rebuilt from every fixture load. A backend's change to it
// lasts only until the next load, and a load also clears the recorded effects.
TEST(StandinDesktop, SectionStateFollowsTheLoadedFixture) {
  // Static, so the section keeps living across the loads below. It names the "clipboard" section
  // and the factory that the checks show is rerun from that section each time a fixture is loaded.
  static SectionState<Clip> clip("clipboard", &Clip::from_fixture);
  Desktop::instance().load({{"clipboard", "first"}});
  EXPECT_EQ(clip.lock()->text, "first");
  // A write through lock() stays in the shared state, so the next lock() reads it back until a
  // load replaces it.
  clip.lock()->text = "changed by a backend";
  EXPECT_EQ(clip.lock()->text, "changed by a backend");
  Desktop::instance().load({{"clipboard", "second"}});
  EXPECT_EQ(clip.lock()->text, "second");
  // record appends one entry to the effects list; the empty load two lines on is what empties it
  // again.
  Desktop::instance().record({{"kind", "clipboard_set"}, {"text", "x"}});
  ASSERT_EQ(Desktop::instance().effects().size(), 1u);
  // An object without "clipboard" hands from_fixture a section that is not a string, so the text
  // becomes "" rather than keeping "second".
  Desktop::instance().load(nlohmann::json::object());
  EXPECT_TRUE(Desktop::instance().effects().empty());
  EXPECT_EQ(clip.lock()->text, "");
}

// Builds an element description from name, role and rect, then merges `extra` over it with update.
// Keys in `extra` replace those three or add patterns, values and reactions.
json element(std::string name, std::string role, json rect, json extra = json::object()) {
  json e = {{"name", std::move(name)}, {"role", std::move(role)}, {"rect", std::move(rect)}};
  e.update(extra);
  return e;
}

// "Editor" (foreground) with a name field that answers Enter, a Save button whose click opens a
// confirmation and a Clear button that removes the status text; "Mail" behind it, also with a Save
// button.
json desktop() {
  // Editor is window 100 and marked foreground; Mail is window 200. Clear has an on_invoke but no
  // "invoke" pattern, so only a click reaches it. Publish is disabled. notepad is a bare path and
  // so carries no window, while calc's entry describes the Calculator window that a launch opens.
  return {{"windows",
           {{{"hwnd", 100},
             {"title", "Editor"},
             {"pid", 10},
             {"foreground", true},
             {"rect", {0, 0, 400, 300}},
             {"elements",
              {element("", "edit", {10, 10, 200, 30},
                       {{"patterns", {"value"}},
                        {"value", "draft"},
                        {"name_follows_value", true},
                        {"focused", true},
                        {"on_enter",
                         {{{"add_element", element("Found 3", "text", {10, 130, 60, 150})}}}}}),
               element("Save", "button", {10, 40, 60, 60},
                       {{"patterns", {"invoke"}},
                        {"on_invoke",
                         {{{"add_element", element("Saved", "text", {10, 70, 60, 90})}},
                          {{"set_name", "Saved!"}},
                          {{"add_window",
                            {{"hwnd", 300},
                             {"title", "Saved"},
                             {"rect", {100, 100, 200, 150}},
                             {"elements",
                              {element("OK", "button", {110, 110, 150, 130},
                                       {{"patterns", {"invoke"}},
                                        {"on_invoke", {{{"close_window", true}}}}})}}}}}}}}),
               element("Clear", "button", {70, 40, 120, 60},
                       {{"on_invoke", {{{"remove_element", "Status"}}}}}),
               element("Status", "text", {10, 100, 100, 120}),
               element("Publish", "button", {130, 40, 180, 60},
                       {{"patterns", {"invoke"}},
                        {"enabled", false},
                        {"on_invoke", {{{"remove_element", "Status"}}}}})}}},
            {{"hwnd", 200},
             {"title", "Mail"},
             {"pid", 20},
             {"rect", {0, 0, 800, 600}},
             {"elements",
              {element("Save", "button", {500, 500, 550, 520}),
               element("Subject", "edit", {500, 10, 700, 30})}}}}},
          {"programs",
           {"C:\\Windows\\notepad.exe",
            {{"path", "C:\\Tools\\calc.exe"},
             {"window",
              {{"title", "Calculator"}, {"elements", {element("7", "button", {0, 0, 5, 5})}}}}}}},
          {"search_path", {"C:\\Windows", "C:\\Tools"}}};
}

// Every test starts from a fresh load of desktop(). The automation, window manager and input
// sender use the system backends, and these tests show that those backends act on the same Desktop
// model the helpers read.
class StandinModel : public testing::Test {
 protected:
  // Reloading gives each test new element ids, so no element or state carries over from an earlier
  // test.
  void SetUp() override { Desktop::instance().load(desktop()); }

  // The first element found by name, with its top-left corner.
  std::string found(std::string_view name) {
    CoreResult<uia::ElementPtr> e = uia::find_by_name(*automation_, name);
    if (!e.ok() || !*e) return "<none>";
    const Rect at = uia::element_rect(**e).value_or(Rect{});
    return uia::element_name(**e) + "@" + std::to_string(at.left) + "," + std::to_string(at.top);
  }
  // Records a non-fatal failure naming the searched name when nothing is found, then returns null.
  uia::ElementPtr element_named(std::string_view name) {
    CoreResult<uia::ElementPtr> e = uia::find_by_name(*automation_, name);
    EXPECT_TRUE(e.ok() && *e) << name;
    return e.ok() ? std::move(*e) : nullptr;
  }
  std::string text_of(std::string_view name) {
    Node* n = Desktop::instance().lock()->find(name);
    return n == nullptr ? "<none>" : n->text;
  }
  // Lists windows in the manager's order, adding "*" to the focused one and " (min)" to a
  // minimized one, for example {"Editor", "Mail*"}.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const windows::WindowRecord& r : manager_.list_windows()) {
      out.push_back(r.title + (r.focused ? "*" : "") + (r.state == "minimized" ? " (min)" : ""));
    }
    return out;
  }

  std::unique_ptr<uia::Automation> automation_ = std::move(uia::create_automation()).value();
  // A manual clock, so no real time passes while the manager waits or polls.
  ManualClock clock_;
  windows::WindowManager manager_{windows::system_window_backend(), clock_, [] { return true; }};
  input::InputSender sender_{input::system_input_backend(),
                             input::InputGates{[] { return false; }, [] { return true; }}};
};

// Focus, minimize, restore and close done through the window manager show up in tree searches, hit
// tests and the foreground handle.
TEST_F(StandinModel, WindowChangesAreWhatTheTreeSees) {
  EXPECT_EQ(found("save"), "Save@10,40");
  ASSERT_TRUE(manager_.focus_window("mail"));
  EXPECT_EQ(uia::foreground_window(), 200u);
  EXPECT_EQ(found("save"), "Save@500,500");  // the foreground window is searched first
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor", "Mail*"}));

  // Minimizing the foreground window leaves no foreground window at all (handle 0), rather than
  // handing it to Editor.
  ASSERT_TRUE(manager_.apply_window_state("mail", windows::ShowState::Minimize));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor", "Mail (min)"}));
  EXPECT_EQ(uia::foreground_window(), 0u);
  // A minimized window is not under any point.
  EXPECT_EQ(uia::element_from_point(*automation_, {600, 400}), nullptr);
  ASSERT_TRUE(manager_.apply_window_state("mail", windows::ShowState::Restore));
  // After Restore, the same point inside Mail's rect {0, 0, 800, 600} hits an element again.
  ASSERT_TRUE(uia::element_from_point(*automation_, {600, 400}));

  // Closing a window takes its elements with it, also those already handed out.
  uia::ElementPtr subject = element_named("subject");
  // Snapshot of the node count and the event generation. Closing Mail must drop exactly 3 nodes:
  // its window node, its Save button and Subject.
  const size_t elements = Desktop::instance().lock()->nodes.size();
  const uint64_t events = uia::event_bus().generation();
  ASSERT_TRUE(manager_.apply_window_state("mail", windows::ShowState::Close));
  EXPECT_EQ(Desktop::instance().lock()->nodes.size(), elements - 3);
  EXPECT_GT(uia::event_bus().generation(), events);  // waiting searches wake up
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor"}));
  EXPECT_EQ(found("subject"), "<none>");
  // The handle given out earlier now reads as gone: it has no name, and invoke reports NoPattern
  // instead of acting on some other element.
  EXPECT_EQ(subject->current_name(), std::nullopt);
  EXPECT_EQ(subject->invoke().step, uia::PatternOutcome::Step::NoPattern);
  EXPECT_FALSE(automation_->element_from_handle(200).ok());

  // Nor does an element outlive the fixture it came from.
  uia::ElementPtr editor = element_named("editor");
  // Ids are never reused across loads, so an element from the previous load cannot resolve to a
  // node of the new one.
  Desktop::instance().load(desktop());
  EXPECT_EQ(editor->current_name(), std::nullopt);
}

// set_value and keyboard input write into the same field text. The result is read back both
// through automation and from the model.
TEST_F(StandinModel, ValuesSetAndTypedReadBack) {
  uia::ElementPtr field = element_named("draft");
  ASSERT_EQ(field->set_value("hello").step, uia::PatternOutcome::Step::Done);
  EXPECT_EQ(field->current_name(), "hello");  // an edit's name follows its text
  EXPECT_EQ(text_of("hello"), "hello");

  // Keys go to the focused element of the foreground window.
  ASSERT_TRUE(sender_.type_text(" w\xF0\x9F\x98\x80"));
  // The field's name follows its value, so text_of can look it up by the typed text itself.
  EXPECT_EQ(text_of("hello w\xF0\x9F\x98\x80"), "hello w\xF0\x9F\x98\x80");
  ASSERT_TRUE(sender_.press_key(0x08));  // Backspace takes the whole surrogate pair
  EXPECT_EQ(field->current_name(), "hello w");
  ASSERT_TRUE(sender_.clear_field());
  EXPECT_EQ(field->current_name(), "");
  ASSERT_TRUE(sender_.type_text("old"));
  // Holding this key down around 'A' makes the next typed text replace the whole content, so "old"
  // becomes "new" rather than "oldnew".
  ASSERT_TRUE(sender_.key_down(0x11));
  ASSERT_TRUE(sender_.press_key('A'));
  ASSERT_TRUE(sender_.key_up(0x11));
  ASSERT_TRUE(sender_.type_text("new"));  // replaces the selection
  EXPECT_EQ(field->current_name(), "new");
  EXPECT_EQ(found("found"), "<none>");
  ASSERT_TRUE(sender_.press_key(0x0D));  // the application answers Enter
  // on_enter added "Found 3" at its own rect; before Enter the search found nothing.
  EXPECT_EQ(found("found"), "Found 3@10,130");

  // A click focuses the element under it, activating its window first.
  ASSERT_TRUE(sender_.click(600, 20));
  // The point (600, 20) lies outside Editor {0, 0, 400, 300} but inside Mail and its Subject field
  // {500, 10, 700, 30}. The click therefore makes Mail the foreground window and focuses Subject.
  EXPECT_EQ(uia::foreground_window(), 200u);
  ASSERT_TRUE(sender_.type_text("Hi"));
  EXPECT_EQ(text_of("Subject"), "Hi");
  // Editor's field is untouched because the typed "Hi" went to the newly focused field.
  EXPECT_EQ(field->current_name(), "new");
}

// Invoking Save runs its on_invoke list in order: it adds the "Saved" text, renames the button and
// opens a confirmation window.
TEST_F(StandinModel, InvokeRunsTheApplicationsReactions) {
  uia::ElementPtr save = element_named("save");
  ASSERT_EQ(save->invoke().step, uia::PatternOutcome::Step::Done);
  EXPECT_EQ(save->current_name(), "Saved!");
  EXPECT_EQ(found("ok"), "OK@110,110");  // the new window took the foreground
  // The opened window is appended after the existing ones and takes the focus.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor", "Mail", "Saved*"}));
  ASSERT_TRUE(manager_.focus_window("editor"));
  // Back in Editor, the renamed button at 10,40 is found first. The added "Saved" text, fetched
  // directly from window 100, keeps the rect given in the reaction.
  EXPECT_EQ(found("saved"), "Saved!@10,40");
  EXPECT_EQ(Desktop::instance().lock()->find(100, "Saved")->rect, (Rect{10, 70, 60, 90}));

  // Clicks react as invokes do: OK closes its own window, Clear removes the status text.
  ASSERT_EQ(element_named("ok")->invoke().step, uia::PatternOutcome::Step::Done);
  // OK's close_window removes the confirmation window, and the focus goes back to Editor.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor*", "Mail"}));
  EXPECT_EQ(found("status"), "Status@10,100");
  // A disabled button does nothing, invoked or clicked.
  const uia::PatternOutcome disabled = element_named("publish")->invoke();
  // A disabled element refuses invoke with CallFailed and this status, and none of its reactions
  // run.
  EXPECT_EQ(disabled.step, uia::PatternOutcome::Step::CallFailed);
  EXPECT_EQ(disabled.status, 0x80040200u);
  // (150, 50) falls inside Publish {130, 40, 180, 60}, which is disabled, so Status survives. (80,
  // 50) falls inside Clear {70, 40, 120, 60}, whose click runs its reaction even without an invoke
  // pattern.
  ASSERT_TRUE(sender_.click(150, 50));
  EXPECT_EQ(found("status"), "Status@10,100");
  ASSERT_TRUE(sender_.click(80, 50));
  EXPECT_EQ(found("status"), "<none>");
  ASSERT_TRUE(sender_.click(10, 100));  // the status text's place: nothing left to react
  EXPECT_EQ(found("status"), "<none>");
}

// Launching a program whose entry describes a window opens that window with the new process id and
// a nonzero handle, appended last and focused.
TEST_F(StandinModel, ALaunchOpensTheProgramsWindow) {
  CoreResult<uint32_t> pid = process::launch("calc");
  ASSERT_TRUE(pid);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor", "Mail", "Calculator*"}));
  const windows::WindowRecord calc = manager_.list_windows().back();
  EXPECT_EQ(calc.pid, *pid);
  EXPECT_NE(calc.hwnd, 0u);
  CoreResult<uia::ElementPtr> seven = uia::find_by_name_in_window(*automation_, calc.hwnd, "7");
  ASSERT_TRUE(seven.ok() && *seven);
  // A second instance gets a window of its own; a program without a window opens none.
  CoreResult<uint32_t> second = process::launch("calc");
  ASSERT_TRUE(second);
  ASSERT_EQ(manager_.list_windows().size(), 4u);
  // The second calc instance is the fourth window, and its handle differs from the first
  // instance's handle.
  EXPECT_NE(manager_.list_windows()[3].hwnd, calc.hwnd);
  EXPECT_EQ(manager_.list_windows()[3].pid, *second);
  ASSERT_TRUE(process::launch("notepad"));
  // notepad's entry is a bare path, so the launch succeeds but the window count stays at 4.
  EXPECT_EQ(manager_.list_windows().size(), 4u);
}

// While a state file is kept, model changes are written to it. Loading that file back reproduces
// the same model, including windows, field text, clipboard and counters.
TEST_F(StandinModel, TheSavedStateIsTheNextRunsDesktop) {
  const std::string path = testing::TempDir() + "standin_state.json";
  // Removes any file left behind by an earlier run, so the parsed content comes only from this
  // test's changes.
  std::remove(path.c_str());
  Desktop::instance().keep_state_in(path);
  const CoreResult<uint32_t> first = process::launch("calc");
  ASSERT_TRUE(first);
  ASSERT_EQ(element_named("draft")->set_value("kept").step, uia::PatternOutcome::Step::Done);
  ASSERT_TRUE(clipboard::set_clipboard_text("copied"));
  Desktop::instance().keep_state_in("");

  std::ifstream in(path, std::ios::binary);
  const json saved = json::parse(in);
  ASSERT_TRUE(Desktop::instance().try_load_file(path));
  // Round trip: the reloaded model serializes to exactly the JSON that was saved.
  EXPECT_EQ(Desktop::instance().lock()->to_fixture(), saved);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Editor", "Mail", "Calculator*"}));
  EXPECT_EQ(found("kept"), "kept@10,10");
  EXPECT_EQ(clipboard::get_clipboard_text().value(), "copied");
  // Numbering carries on where the last run stopped.
  const CoreResult<uint32_t> second = process::launch("calc");
  ASSERT_TRUE(second);
  // The pid counter is saved in the file, so the next launch continues from the first launch's pid
  // plus one.
  EXPECT_EQ(*second, *first + 1);
  const std::vector<windows::WindowRecord> listed = manager_.list_windows();
  EXPECT_NE(listed[2].hwnd, listed[3].hwnd);
  std::remove(path.c_str());
}

// The screen is the fixture fill with window fills painted over it, foreground last. OCR returns
// the screen's words, then each window's words shifted by the window origin: Hello at
// window-relative left 1 plus Red's left 2 gives 3.
TEST(StandinScreen, WindowsPaintTheScreenAndCarryTheirWords) {
  Desktop::instance().load({{"screen", {{"width", 10}, {"height", 10}, {"fill", {0, 0, 0}}}},
                            {"ocr", {{"words", {{{"text", "Clock"}, {"rect", {0, 0, 1, 1}}}}}}},
                            {"windows",
                             {{{"hwnd", 1},
                               {"title", "Red"},
                               {"rect", {2, 2, 6, 6}},
                               {"fill", {200, 0, 0}},
                               {"words", {{{"text", "Hello"}, {"rect", {1, 1, 3, 2}}}}}},
                              {{"hwnd", 2},
                               {"title", "Green"},
                               {"rect", {4, 4, 8, 8}},
                               {"fill", {0, 200, 0}},
                               {"foreground", true}}}}});
  // The red channel of a pixel, and the words with their left edges.
  const auto red_at = [](int32_t x, int32_t y) {
    // Captures a single pixel and returns the first byte of its RGBA data.
    return capture::capture_rect_gdi(x, y, 1, 1).value().rgba[0];
  };
  const auto words = [] {
    // The image passed in is empty, yet words come back, because they come from the model rather
    // than from pixels.
    const CoreResult<std::vector<ocr::OcrWord>> found = ocr::recognize_bgra({}, 10, 10);
    std::string out;
    for (const ocr::OcrWord& w : *found) {
      out += w.text + "@" + std::to_string(w.rect.left) + " ";
    }
    return out;
  };
  // (5, 5) lies in both Red {2, 2, 6, 6} and Green {4, 4, 8, 8}. Green is foreground, so its zero
  // red channel wins.
  EXPECT_EQ(red_at(5, 5), 0);  // the foreground window lies on top
  EXPECT_EQ(red_at(3, 3), 200);
  EXPECT_EQ(words(), "Clock@0 Hello@3 ");
  // With Green minimized, Red is the top window at (5, 5). Closing Red then exposes the black fill
  // at (3, 3) and drops its word "Hello".
  windows::system_window_backend().show(2, windows::ShowCommand::Minimize);
  EXPECT_EQ(red_at(5, 5), 200);
  windows::system_window_backend().post_close(1);
  EXPECT_EQ(red_at(3, 3), 0);
  EXPECT_EQ(words(), "Clock@0 ");
}

// Each malformed fixture is refused with the dotted and indexed path of the first bad member, and
// a refused load leaves the previous model in place.
TEST(StandinFixture, MalformedFixturesNameTheMember) {
  const json win = {{"hwnd", 1}, {"title", "W"}};
  // Builds two windows that share handle 1, the second holding a valid element and then the case's
  // element. The expected messages name windows[1].elements[1]: the element error is raised before
  // the duplicate handle is checked.
  const auto with_element = [&](json e) {
    json w = win;
    w["elements"] = {element("a", "button", {0, 0, 1, 1}), std::move(e)};
    return json{{"windows", {win, w}}};
  };
  const std::pair<json, std::string> cases[] = {
      {json::array(), "the fixture: expected an object"},
      {{{"window", json::array()}}, "window: unknown member"},
      {{{"windows", json::object()}}, "windows: expected an array"},
      {with_element({{"rect", {0, 0, 1}}}),
       "windows[1].elements[1].rect: expected an array of 4 integers"},
      {with_element({{"rect", {0, 0, 1, 5000000000}}}),
       "windows[1].elements[1].rect: expected an array of 4 integers"},
      {with_element({{"name", 3}}), "windows[1].elements[1].name: expected a string"},
      {with_element({{"patterns", {"toggle"}}}),
       "windows[1].elements[1].patterns[0]: expected one of \"invoke\", \"value\""},
      {with_element({{"children", {{{"enabled", "yes"}}}}}),
       "windows[1].elements[1].children[0].enabled: expected true or false"},
      {with_element({{"pattern_errors", {{"invoke", -1}}}}),
       "windows[1].elements[1].pattern_errors.invoke: expected an integer from 0 to 4294967295"},
      {with_element({{"on_invoke", {{{"set_name", "x"}, {"remove_element", "y"}}}}}),
       "windows[1].elements[1].on_invoke[0]: expected one of \"add_element\", \"remove_element\", "
       "\"set_name\", \"add_window\", \"close_window\""},
      {with_element({{"on_invoke", {{{"add_window", {{"state", "hidden"}}}}}}}),
       "windows[1].elements[1].on_invoke[0].add_window.state: expected one of \"normal\", "
       "\"minimized\", \"maximized\""},
      {with_element({{"on_invoke", {{{"close_window", "me"}}}}}),
       "windows[1].elements[1].on_invoke[0].close_window: expected a window handle or true"},
      {with_element({{"colour", "red"}}), "windows[1].elements[1].colour: unknown member"},
      {{{"windows", {win, win}}}, "windows[1].hwnd: window handle 1 is already taken"},
      {{{"windows", {{{"pid", -4}}}}}, "windows[0].pid: expected an integer from 0 to 4294967295"},
      {{{"windows", {{{"words", {{{"text", "x"}, {"rect", {0, 0, 1, 1}}, {"size", 3}}}}}}}},
       "windows[0].words[0].size: unknown member"},
      {{{"programs", {{{"path", "a.exe"}, {"window", {{"title", 7}}}}}}},
       "programs[0].window.title: expected a string"},
      {{{"programs", {42}}}, "programs[0]: expected a program path or an object"},
      {{{"app_paths", {{"current_user", "x"}}}}, "app_paths.current_user: expected an object"},
      {{{"clipboard", {{"units", {65, 70000}}}}},
       "clipboard.units[1]: expected an integer from 0 to 65535"},
      {{{"clipboard", 5}}, "clipboard: expected a string or an object"},
      {{{"input", {{"blocked", 1}}}}, "input.blocked: expected true or false"},
      {{{"screen", {{"width", 100000}}}}, "screen.width: expected an integer from 0 to 16384"},
      {{{"screen", {{"fill", {1, 2, 300}}}}},
       "screen.fill: expected an array of 3 or 4 integers from 0 to 255"},
      {{{"screen", {{"rects", {{{"rect", {0, 0, 1, 1}}}}}}}},
       "screen.rects[0].rgba: expected an array of 3 or 4 integers from 0 to 255"},
      {{{"machine", {{"console_session", "one"}}}},
       "machine.console_session: expected an integer from 0 to 4294967295"},
      {{{"machine", {{"monitors", {1, 1920}}}}},
       "machine.monitors: expected an array of 3 integers"},
      {{{"machine", {{"monitors", {1, 1920, "wide"}}}}},
       "machine.monitors[2]: expected an integer"},
      {{{"ocr", {{"words", {{{"text", "OK"}}}}}}},
       "ocr.words[0].rect: expected an array of 4 integers"},
  };
  Desktop::instance().load({{"clipboard", "kept"}});
  for (const auto& [fixture, message] : cases) {
    // try_load reports the error as a value, unlike load, which exits the process (see the death
    // test below).
    Result<void, std::string> loaded = Desktop::instance().try_load(fixture);
    ASSERT_FALSE(loaded) << fixture;
    EXPECT_EQ(loaded.error(), message);
  }
  // A refused fixture leaves the model as it was.
  EXPECT_EQ(Desktop::instance().section("clipboard"), "kept");
  // A string clipboard is stored as UTF-16 with one trailing zero unit appended.
  EXPECT_EQ(*Desktop::instance().lock()->clipboard, u"kept" + std::u16string(1, u'\0'));
}

TEST(StandinFixture, FilesAreCheckedLikeFixtures) {
  const std::string path = testing::TempDir() + "standin_fixture.json";
  const std::pair<std::string, std::string> cases[] = {
      {"{\"clipboard\": \"from file\"}", ""},
      {"[1]", "stand-in fixture " + path + " is not a JSON object"},
      {"{\"screen\": {\"top\": 0.5}}",
       "stand-in fixture " + path + ": screen.top: expected an integer"},
  };
  for (const auto& [text, message] : cases) {
    std::ofstream(path, std::ios::binary) << text;
    Result<void, std::string> loaded = Desktop::instance().try_load_file(path);
    // A successful load is mapped to "", so all three cases compare as strings.
    EXPECT_EQ(loaded ? "" : loaded.error(), message) << text;
  }
  EXPECT_EQ(Desktop::instance().section("clipboard"), "from file");
  // Truncated JSON reports the JSON library's parse error after the path.
  std::ofstream(path, std::ios::binary) << "{\"clipboard\": ";
  EXPECT_TRUE(Desktop::instance().try_load_file(path).error().starts_with(
      "stand-in fixture " + path +
      " is not valid JSON: [json.exception.parse_error.101] parse error at line 1"));
  // Once the file is removed, loading it reports that it cannot be read.
  std::remove(path.c_str());
  EXPECT_EQ(Desktop::instance().try_load_file(path).error(),
            "stand-in fixture " + path + " cannot be read");
}

TEST(StandinFixtureDeathTest, LoadStopsWithTheMessage) {
  EXPECT_EXIT(Desktop::instance().load({{"windows", {{{"rect", "wide"}}}}}),
              testing::ExitedWithCode(101),
              "stand-in fixture: windows\\[0\\]\\.rect: expected an array of 4 integers");
}

}  // namespace
}  // namespace orvik::standin
