// The native orvik end to end against the stand-in desktop: every desktop subcommand, its
// output byte for byte, its message and what reached the desktop.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "session/vision.hpp"
#include "tests/support/image_decode.hpp"
#include "tests/support/standin_cli.hpp"

namespace orvik::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Holds UTF-8 é, quotes, a backslash, a tab and a check mark, so `list-windows` must escape it;
// its escaped form is written out in `kWindows`.
const std::string kTitle2 = "Caf\xc3\xa9 \"q\" \\ \t \xe2\x9c\x93";

// Builds the desktop fixture. Window 100 is foreground and owns the five elements; its rect
// 100..580 by 100..420 gives the 480x320 snapshot. Window 200 has no elements, and window 300 is
// minimised and invisible. The clipboard holds non-ASCII text, and two programs resolve through
// `C:\Windows`.
json desktop() {
  json fixture = json::parse(R"({
    "windows": [
      {"hwnd": 100, "title": "Orvik Test Window", "pid": 42, "foreground": true,
       "rect": [100, 100, 580, 420], "fill": [32, 96, 160],
       "elements": [
         {"name": "OK", "role": "button", "rect": [110, 150, 210, 180], "patterns": ["invoke"]},
         {"name": "Cancel", "role": "button", "rect": [220, 150, 320, 180], "enabled": false,
          "patterns": ["invoke"]},
         {"name": "Plain", "role": "button", "rect": [330, 150, 430, 180]},
         {"name": "Notes", "role": "edit", "rect": [110, 110, 410, 138], "patterns": ["value"]},
         {"name": "Raw", "role": "edit", "rect": [110, 190, 410, 218], "focused": true}]},
      {"hwnd": 200, "title": "placeholder", "pid": 43, "rect": [600, 0, 700, 100]},
      {"hwnd": 300, "title": "Minimised", "pid": 44, "state": "minimized", "visible": false}],
    "clipboard": "h\u00e9llo\nw\u00f6rld \u2713",
    "screen": {"width": 800, "height": 600, "fill": [10, 20, 30]},
    "programs": ["C:\\Windows\\notepad.exe", "C:\\Windows\\calc.exe"],
    "search_path": ["C:\\Windows"]})");
  // The title is set from `kTitle2` after parsing, so the fixture and the expected output use the
  // same bytes.
  fixture["windows"][1]["title"] = kTitle2;
  return fixture;
}

// With no usable vision key, this line opens stderr on every run, on success and on failure alike.
const std::string kNoKey = kNoVisionKeyLine;
const std::string kOk = "{\"ok\":true}\n";
const std::string kFg = "foreground";

// The refusal an action gets when it has no background path under the default policy. The action
// name is the session's, e.g. `click`, `press_key`, `key_down` or `focus_window`.
std::string refused(const std::string& action) {
  return "Core error: '" + action +
         "' has no background path and the focus policy is 'background'; call "
         "orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real input";
}

// Renders one element as `describe` prints it: keys in alphabetical order, four-space key indent
// inside a two-space object, and a comma after every entry but the last. Name and role are
// inserted unescaped, so only plain names fit.
std::string element(int left, int top, int right, int bottom, const std::string& name,
                    const std::string& role, bool last) {
  return "  {\n    \"bottom\": " + std::to_string(bottom) +
         ",\n    \"left\": " + std::to_string(left) + ",\n    \"name\": \"" + name +
         "\",\n    \"right\": " + std::to_string(right) + ",\n    \"role\": \"" + role +
         "\",\n    \"top\": " + std::to_string(top) + "\n  }" + (last ? "\n" : ",\n");
}

// All five elements of window 100 in fixture order, including the disabled Cancel.
const std::string kElements = "[\n" + element(110, 150, 210, 180, "OK", "button", false) +
                              element(220, 150, 320, 180, "Cancel", "button", false) +
                              element(330, 150, 430, 180, "Plain", "button", false) +
                              element(110, 110, 410, 138, "Notes", "edit", false) +
                              element(110, 190, 410, 218, "Raw", "edit", true) + "]\n";

// All three windows, including the invisible minimised one, in fixture order; only window 100 is
// focused.
const std::string kWindows =
    "[\n  {\n    \"focused\": true,\n    \"name\": \"Orvik Test Window\",\n    \"pid\": 42\n  },\n"
    "  {\n    \"focused\": false,\n    \"name\": \"Caf\xc3\xa9 \\\"q\\\" \\\\ \\t \xe2\x9c\x93\",\n"
    "    \"pid\": 43\n  },\n"
    "  {\n    \"focused\": false,\n    \"name\": \"Minimised\",\n    \"pid\": 44\n  }\n]\n";

// The delta reply: sequence 0 and three empty lists.
const std::string kEmptyDelta =
    "{\n  \"seq\": 0,\n  \"added\": [],\n  \"removed\": [],\n  \"updated\": []\n}\n";

struct Case {
  std::vector<std::string> args;
  std::string policy;         // ORVIK_FOCUS_POLICY, empty: unset
  std::string out;            // on success
  std::string error;          // the message behind "orvik: ", empty on success
  std::vector<json> effects;  // the effects expected, all kinds, in order
};

// One key event per pair, in the order given, with no modifiers wrapped around them.
std::vector<json> keys(std::initializer_list<std::pair<int, bool>> events) {
  std::vector<json> list;
  for (const auto& [vk, down] : events)
    list.push_back({{"kind", "key"}, {"vk", vk}, {"down", down}});
  return list;
}

// The modifiers down in order, the key pressed, the modifiers up in reverse order.
std::vector<json> chord(std::vector<int> mods, int key) {
  std::vector<json> list;
  for (int vk : mods) list.push_back({{"kind", "key"}, {"vk", vk}, {"down", true}});
  // For example, `chord({0x11, 0x10}, 0x53)` yields six events: 0x11 down, 0x10 down, 0x53 down,
  // 0x53 up, 0x10 up, 0x11 up.
  for (bool down : {true, false}) list.push_back({{"kind", "key"}, {"vk", key}, {"down", down}});
  for (auto it = mods.rbegin(); it != mods.rend(); ++it)
    list.push_back({{"kind", "key"}, {"vk", *it}, {"down", false}});
  return list;
}

// Also expected for malformed specs such as "down:", "ctrl+" and "ctrl+ s", not only for misspelt
// names.
const std::string kUnknownKey = "Core error: Win32 error 0x00000000 in unknown key name";
const std::string kUnknownModifier = "Core error: Win32 error 0x00000000 in unknown modifier name";

// Each case is a separate run from the same fixture with no state file, so nothing one case does
// is seen by the next. A failure must exit 1 with empty stdout, and stderr must be the credential
// line plus "orvik: " plus the message.
void run_cases(const std::vector<Case>& cases, const json& fixture = desktop()) {
  for (const Case& c : cases) {
    StandinOptions options;
    // An empty policy leaves the variable unset; the refusals in the cases show that this acts as
    // 'background'.
    if (!c.policy.empty()) options.env["ORVIK_FOCUS_POLICY"] = c.policy;
    const StandinRun r = run_standin(fixture, c.args, options);
    const std::string label = testing::PrintToString(c.args) + " " + c.policy;
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << label << r.err;
      EXPECT_EQ(r.out, c.out) << label;
      EXPECT_EQ(r.err, kNoKey) << label;
    } else {
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err, kNoKey + "orvik: " + c.error + "\n") << label;
    }
    // Pointer moves depend on the input layer's path; the test checks what was acted on.
    std::vector<json> effects;
    for (const json& e : r.effects) {
      if (e["kind"] != "move") effects.push_back(e);
    }
    // Compared as JSON arrays, so both the order and every field of each effect must match.
    EXPECT_EQ(json(effects), json(c.effects)) << label;
  }
}

TEST(DesktopCli, InputCommands) {
  const json invoke_ok = {{"kind", "invoke"}, {"name", "OK"}};
  // A name matches case-insensitively, and "ok" with `--role edit` still invokes the OK button. A
  // role alone picks the first button. Both "foreground" and "fg" let key input through as chords.
  // Key specs are strict: "Down:" is unknown, and a bare "+" fails as a modifier.
  run_cases({
      {{"click", "--name", "OK"}, "", kOk, "", {invoke_ok}},
      {{"click", "--name", "ok", "--role", "edit"}, "", kOk, "", {invoke_ok}},
      {{"click", "--role", "button"}, "", kOk, "", {invoke_ok}},
      {{"click"}, "", "", "must provide --name or --role", {}},
      {{"type", "--text", "x"}, "", "", "must provide --name or --role", {}},
      {{"click", "--name", "Cancel"},
       "",
       "",
       "Element not interactable: Cancel - element is disabled",
       {}},
      {{"--timeout-ms", "120", "click", "--name", "Nope"},
       "",
       "",
       "Element not found: name=Nope",
       {}},
      {{"click", "--name", "Plain"}, "", "", refused("click"), {}},
      {{"type", "--name", "Notes", "--text", "h\xc3\xa9llo \xe2\x9c\x93"},
       "",
       kOk,
       "",
       {{{"kind", "set_value"}, {"name", "Notes"}, {"value", "h\xc3\xa9llo \xe2\x9c\x93"}}}},
      // Without a Value pattern the edit is clicked to take the keyboard, which is refused.
      {{"type", "--name", "Raw", "--text", "x"}, "", "", refused("click"), {}},
      {{"click-at", "1", "1"}, "", "", refused("click"), {}},
      {{"press", "enter"}, "", "", refused("press_key"), {}},
      {{"hotkey", "--mods", "ctrl", "--key", "s"}, "", "", refused("key_down"), {}},
      {{"key", "down:shift"}, "", "", refused("key_down"), {}},
      {{"press", "enter"}, kFg, kOk, "", chord({}, 0x0D)},
      {{"press", "F5"}, "fg", kOk, "", chord({}, 0x74)},
      {{"press", "nosuchkey"}, kFg, "", kUnknownKey, {}},
      {{"hotkey", "--mods", "ctrl", "--mods", "shift", "--key", "s"},
       kFg,
       kOk,
       "",
       chord({0x11, 0x10}, 0x53)},
      {{"hotkey", "--mods", "ctrl", "alt", "--key", "x"}, kFg, kOk, "", chord({0x11, 0x12}, 0x58)},
      {{"hotkey", "--mods", "hyper", "--key", "x"}, kFg, "", kUnknownModifier, {}},
      {{"key", "ctrl+shift+s"}, kFg, kOk, "", chord({0x11, 0x10}, 0x53)},
      {{"key", "enter"}, kFg, kOk, "", chord({}, 0x0D)},
      {{"key", "down:shift"}, kFg, kOk, "", keys({{0x10, true}})},
      {{"key", "up:shift"}, kFg, kOk, "", keys({{0x10, false}})},
      {{"key", "Down:shift"}, kFg, "", kUnknownKey, {}},
      {{"key", "down:"}, kFg, "", kUnknownKey, {}},
      {{"key", "ctrl+"}, kFg, "", kUnknownKey, {}},
      {{"key", "+"}, kFg, "", kUnknownModifier, {}},
      {{"key", "ctrl+ s"}, kFg, "", kUnknownKey, {}},
  });
}

// Plain has no invoke pattern, so `prefer_background` clicks its centre: (330+430)/2 = 380 and
// (150+180)/2 = 165. A click-at on that point must give the same effects.
TEST(DesktopCli, FallbackInputUnderAPermittingPolicyReachesTheDesktop) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"click", "--name", "Plain"},
                                                                {"click-at", "380", "165"}}) {
    StandinOptions options;
    options.env["ORVIK_FOCUS_POLICY"] = "prefer_background";
    const StandinRun r = run_standin(desktop(), args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kOk);
    const std::vector<json> buttons = r.effects_of("button");
    // Two button effects; only the first one's coordinates are checked.
    ASSERT_EQ(buttons.size(), 2u) << testing::PrintToString(args);
    EXPECT_EQ(buttons[0]["x"], 380);
    EXPECT_EQ(buttons[0]["y"], 165);
  }
  StandinOptions options;
  // 'legacy' also permits the fallback, here typing into Raw, which has no value pattern.
  options.env["ORVIK_FOCUS_POLICY"] = "legacy";
  const StandinRun typed =
      run_standin(desktop(), {"type", "--name", "Raw", "--text", "h\xc3\xa9"}, options);
  EXPECT_EQ(typed.status, 0) << typed.err;
  std::string text;
  // The text effects are joined, so the check holds however the input layer splits the string.
  for (const json& e : typed.effects_of("text")) text += e["text"].get<std::string>();
  EXPECT_EQ(text, "h\xc3\xa9");
  // A negative coordinate after the end-of-options marker reaches the session.
  const StandinRun negative = run_standin(desktop(), {"click-at", "--", "-5", "10"}, options);
  EXPECT_EQ(negative.status, 0) << negative.err;
  // Two button effects show the click at (-5, 10) was carried out, not rejected while parsing.
  EXPECT_EQ(negative.effects_of("button").size(), 2u);
}

TEST(DesktopCli, WindowClipboardAndLaunchCommands) {
  // A bare name resolves through the fixture's search path, and each launch in a fresh run is
  // given pid 1000.
  const json launch_notepad = {{"kind", "launch"},
                               {"program", "C:\\Windows\\notepad.exe"},
                               {"command_line", "notepad"},
                               {"pid", 1000}};
  // `list` ignores `--name`. Op names are case-sensitive, but window names match as
  // case-insensitive substrings, including "caf\xc3\x89" against é. An empty name selects window
  // 100. For launch, `--exe` wins over `--name`. State names ignore case, while "max" is rejected.
  // Clipboard text comes back as a JSON string, and `--` lets a value begin with '-'.
  run_cases({
      {{"list-windows"}, "", kWindows, "", {}},
      {{"window"}, "", kWindows, "", {}},
      {{"window", "--op", "list", "--name", "zzz"}, "", kWindows, "", {}},
      {{"window", "--op", "List"}, "", "", "unknown op 'List'; use list|focus|state|launch", {}},
      {{"window", "--op", "focus"}, "", "", "--name required for op=focus", {}},
      {{"window", "--op", "state", "--state", "maximize"},
       "",
       "",
       "--name required for op=state",
       {}},
      {{"window", "--op", "state"}, "", "", "--name required for op=state", {}},
      {{"window", "--op", "state", "--name", "orvik"}, "", "", "--state required for op=state", {}},
      {{"window", "--op", "launch"}, "", "", "--exe or --name required for op=launch", {}},
      {{"focus-window", "orvik"}, "", "", refused("focus_window"), {}},
      {{"window", "--op", "focus", "--name", "orvik"}, "", "", refused("focus_window"), {}},
      {{"focus-window", "caf\xc3\x89"}, kFg, kOk, "", {{{"kind", "focus"}, {"hwnd", 200}}}},
      {{"focus-window", "nowhere"}, kFg, "", "Core error: Process not found: nowhere", {}},
      {{"window-state", "ORVIK", "Minimize"},
       "",
       kOk,
       "",
       {{{"kind", "show"}, {"hwnd", 100}, {"state", "minimized"}}}},
      {{"window-state", "", "close"}, "", kOk, "", {{{"kind", "close"}, {"hwnd", 100}}}},
      {{"window", "--op", "state", "--name", "caf", "--state", "maximize"},
       "",
       kOk,
       "",
       {{{"kind", "show"}, {"hwnd", 200}, {"state", "maximized"}}}},
      {{"window-state", "orvik", "max"},
       "",
       "",
       "Core error: Win32 error 0x00000000 in invalid window state",
       {}},
      {{"launch", "notepad"}, "", "{\"pid\":1000}\n", "", {launch_notepad}},
      {{"window", "--op", "launch", "--exe", "notepad", "--name", "calc"},
       "",
       "{\"pid\":1000}\n",
       "",
       {launch_notepad}},
      {{"window", "--op", "launch", "--name", "calc"},
       "",
       "{\"pid\":1000}\n",
       "",
       {{{"kind", "launch"},
         {"program", "C:\\Windows\\calc.exe"},
         {"command_line", "calc"},
         {"pid", 1000}}}},
      {{"get-clipboard"}, "", "\"h\xc3\xa9llo\\nw\xc3\xb6rld \xe2\x9c\x93\"\n", "", {}},
      {{"set-clipboard", "--", "-x\t\"\xe2\x9c\x93\""},
       "",
       kOk,
       "",
       {{{"kind", "clipboard"}, {"text", "-x\t\"\xe2\x9c\x93\""}}}},
  });
  // A desktop with no windows lists "[]", and one without a clipboard entry reads as the empty
  // string.
  json empty = desktop();
  empty["windows"] = json::array();
  empty.erase("clipboard");
  run_cases({{{"list-windows"}, "", "[]\n", "", {}}, {{"get-clipboard"}, "", "\"\"\n", "", {}}},
            empty);
  // What one run does, the next sees: the model is the fixture, so check within one fixture.
  const StandinRun launched = run_standin(desktop(), {"launch", "no-such-program"});
  // An unknown program fails with status 1; only the prefix of the message is checked.
  EXPECT_EQ(launched.status, 1);
  EXPECT_TRUE(launched.err.starts_with(kNoKey + "orvik: Core error: ")) << launched.err;
}

TEST(DesktopCli, DescribeAndSee) {
  // The message is built from `CoreError` itself, so the expectation follows its wording.
  const std::string minimised = "Core error: " + CoreError::window_minimized("Minimised").message();
  // Without `--window`, describe uses window 100. Window 200 has no elements, so it gives "[]". A
  // delta request answers the empty delta even for a window that does not exist. Of the modes,
  // only lowercase "full" honours `--window` here; "fast" and "FULL" return window 100's elements.
  run_cases({
      {{"describe"}, "", kElements, "", {}},
      {{"describe", "--window", "ORVIK test"}, "", kElements, "", {}},
      {{"describe", "--window", "caf\xc3\xa9"}, "", "[]\n", "", {}},
      {{"describe", "--window", "Nowhere Else"},
       "",
       "",
       "Core error: Process not found: Nowhere Else",
       {}},
      {{"describe", "--window", "minimised"}, "", "", minimised, {}},
      {{"describe", "--since-seq", "0"}, "", kEmptyDelta, "", {}},
      {{"describe", "--since-seq", "7", "--window", "Nowhere Else"}, "", kEmptyDelta, "", {}},
      {{"see"}, "", kElements, "", {}},
      {{"see", "--mode", "fast", "--window", "caf"}, "", kElements, "", {}},
      {{"see", "--mode", "FULL", "--window", "caf"}, "", kElements, "", {}},
      {{"see", "--mode", "full", "--window", "caf"}, "", "[]\n", "", {}},
      {{"see", "--mode", "full", "--window", "Nowhere Else"},
       "",
       "",
       "Core error: Process not found: Nowhere Else",
       {}},
      {{"see", "--mode", "delta"}, "", kEmptyDelta, "", {}},
      {{"see", "--mode", "delta", "--since-seq", "3", "--window", "Nowhere Else"},
       "",
       kEmptyDelta,
       "",
       {}},
  });
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file yields an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DesktopCli, SnapshotAndScreenshot) {
  const StandinRun inline_run = run_standin(desktop(), {"snapshot"});
  ASSERT_EQ(inline_run.status, 0) << inline_run.err;
  const std::string head = "{\"jpeg_base64\":\"";
  const size_t tail = inline_run.out.find("\",\"size_bytes\":");
  ASSERT_TRUE(inline_run.out.starts_with(head) && tail != std::string::npos);
  const std::string b64 = inline_run.out.substr(head.size(), tail - head.size());
  // 15 is the length of `","size_bytes":`; the extra 2 strips the closing "}\n".
  const std::string size = inline_run.out.substr(tail + 15, inline_run.out.size() - tail - 17);
  EXPECT_EQ(inline_run.out.substr(inline_run.out.size() - 2), "}\n");
  // Base64 takes 4 characters per started 3 bytes. For example, 1000 bytes give 4 * 334 = 1336
  // characters.
  EXPECT_EQ(b64.size(), 4 * ((std::stoul(size) + 2) / 3));

  // The same capture written to a file: JPEG whatever the name, the window's own size.
  const fs::path dir = fresh_dir("snap");
  StandinOptions in_dir;
  in_dir.cwd = dir.string();
  // Despite the .png name, the file must be the same JPEG: identical base64, the window's 480x320,
  // and the FF D8 start-of-image marker.
  const StandinRun file_run = run_standin(desktop(), {"snapshot", "--out", "shot.png"}, in_dir);
  ASSERT_EQ(file_run.status, 0) << file_run.err;
  const std::vector<uint8_t> jpeg = file_bytes(dir / "shot.png");
  EXPECT_EQ(file_run.out,
            "{\"ok\":true,\"bytes\":" + std::to_string(jpeg.size()) + ",\"path\":\"shot.png\"}\n");
  EXPECT_EQ(base64_encode(jpeg), b64);
  const Decoded image = decode_image(jpeg);
  EXPECT_EQ(image.width, 480);
  EXPECT_EQ(image.height, 320);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  // No foreground window: the whole 800x600 screen scaled to 768 on its longer side.
  json no_foreground = desktop();
  no_foreground["windows"][0]["foreground"] = false;
  const StandinRun whole = run_standin(no_foreground, {"snapshot", "--out", "whole.jpg"}, in_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Decoded scaled = decode_image(file_bytes(dir / "whole.jpg"));
  EXPECT_EQ(scaled.width, 768);
  // 600 * 768 / 800 = 576.
  EXPECT_EQ(scaled.height, 576);

  // With no `--out`, the screenshot goes to orvik.png in the working directory, as a PNG at the
  // full 800-pixel width.
  const StandinRun shot = run_standin(desktop(), {"screenshot"}, in_dir);
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::vector<uint8_t> png = file_bytes(dir / "orvik.png");
  EXPECT_EQ(shot.out,
            "{\"ok\":true,\"bytes\":" + std::to_string(png.size()) + ",\"path\":\"orvik.png\"}\n");
  EXPECT_EQ(decode_image(png).width, 800);

  // A path with quotes and a backslash must be echoed back with JSON escaping.
  const std::string odd = (dir / "a \"b\" \\c.png").string();
  const StandinRun quoted = run_standin(desktop(), {"screenshot", "--out", odd}, in_dir);
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_NE(quoted.out.find("\"path\":\"" + dir.string() + "/a \\\"b\\\" \\\\c.png\"}"),
            std::string::npos)
      << quoted.out;

  // Run without `in_dir`, but the absolute path's parent does not exist, so the OS error text is
  // passed through with status 1.
  const StandinRun unwritable =
      run_standin(desktop(), {"screenshot", "--out", (dir / "missing" / "x.png").string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(unwritable.err, kNoKey + "orvik: No such file or directory (os error 2)\n");

  json no_duplication = desktop();
  // With screen duplication unavailable, the screenshot fails as a core error.
  no_duplication["screen"]["duplication"] = "unavailable";
  const StandinRun failed = run_standin(no_duplication, {"screenshot"}, in_dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.starts_with(kNoKey + "orvik: Core error: ")) << failed.err;
}

TEST(DesktopCli, RunsOneAfterAnotherShareTheDesktop) {
  json fixture = desktop();
  // A program entry with its own window. Launching it must add that window and, as the close step
  // shows, give it the foreground.
  fixture["programs"].push_back(
      {{"path", "C:\\Apps\\tool.exe"},
       {"window", {{"title", "Tool \u2713"}, {"rect", {10, 10, 110, 60}}}}});
  StandinOptions shared;
  // The shared state file carries the desktop from one run to the next.
  shared.state_file = (fresh_dir("state") / "desktop.json").string();
  const auto run = [&](std::vector<std::string> args) {
    const StandinRun r = run_standin(fixture, args, shared);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.err;
    return r.out;
  };
  EXPECT_EQ(run({"launch", "C:\\Apps\\tool.exe"}), "{\"pid\":1000}\n");
  EXPECT_NE(run({"list-windows"}).find("    \"name\": \"Tool \u2713\",\n    \"pid\": 1000\n"),
            std::string::npos);
  EXPECT_EQ(run({"set-clipboard", "a\tb \u2713"}), kOk);
  EXPECT_EQ(run({"get-clipboard"}), "\"a\\tb \u2713\"\n");
  EXPECT_EQ(run({"window-state", "tool", "close"}), kOk);
  // The launched window had the foreground; closed, it leaves none.
  std::string without_tool = kWindows;
  // Window 100's focus flag is the only "true" in `kWindows`; after the close, no window holds the
  // foreground.
  without_tool.replace(without_tool.find("true"), 4, "false");
  EXPECT_EQ(run({"list-windows"}), without_tool);
}

TEST(DesktopCli, CredentialLineComesFirstInEachForm) {
  struct Form {
    std::map<std::string, std::optional<std::string>> env;
    std::string line;
  };
  // Whitespace for NVIDIA_API_KEY, or only OPENAI_API_KEY, still counts as no key. An Anthropic
  // key gets the configured line. An empty provider variable prints as "=" rather than "unset
  // (auto-detect)".
  const std::vector<Form> forms = {
      {{{"NVIDIA_API_KEY", "   "}}, kNoKey},
      {{{"OPENAI_API_KEY", "k"}}, kNoKey},
      {{{"ANTHROPIC_API_KEY", "k"}},
       "[orvik-session] vision providers configured: NVIDIA_API_KEY=unset ANTHROPIC_API_KEY=SET "
       "ORVIK_VISION_PROVIDER=unset (auto-detect)\n"},
      {{{"NVIDIA_API_KEY", "k"}, {"ORVIK_VISION_PROVIDER", ""}},
       "[orvik-session] vision providers configured: NVIDIA_API_KEY=SET ANTHROPIC_API_KEY=unset "
       "ORVIK_VISION_PROVIDER=\n"},
  };
  for (const Form& f : forms) {
    StandinOptions options;
    options.env = f.env;
    const StandinRun r = run_standin(desktop(), {"click"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.line + "orvik: must provide --name or --role\n");
    const StandinRun ok = run_standin(desktop(), {"get-clipboard"}, options);
    // The line appears on success too, and it is all of stderr.
    EXPECT_EQ(ok.err, f.line);
  }
}

TEST(DesktopCli, UnwritableStandardOutputIsTheFatalStop) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"list-windows"}, {"click", "--name", "OK"}}) {
    StandinOptions options;
    // Writes to /dev/full fail. Both the read-only listing and the acting click must end with the
    // fatal stop, status 101, after the credential line.
    options.stdout_file = "/dev/full";
    const StandinRun r = run_standin(desktop(), args, options);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, kNoKey + "orvik: fatal: failed printing to stdout\n");
  }
}

}  // namespace
}  // namespace orvik::test
#endif
