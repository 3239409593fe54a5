// The real orvik.exe under Wine against test_window.exe, through the test UI Automation server
// (tests/wine/run-with-uia-server.sh runs the tests named UiaServer*; elsewhere they skip).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/error.hpp"
#include "session/vision.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/image_decode.hpp"
#include "tests/support/test_window_process.hpp"

namespace orvik::test {
namespace {

// The warning printed on stderr when neither vision key is set; orvik_exe clears both keys, so
// every run's stderr begins with exactly this line.
const char* const kNoKeyLine =
    "[orvik-session] WARNING: no vision API key configured; orvik_locate_by_description / "
    "orvik_click_by_description / orvik_type_by_description will fail. Set NVIDIA_API_KEY or "
    "ANTHROPIC_API_KEY.\n";

// The executable path goes first as argv[0]. Both keys are removed and ORVIK_FOCUS_POLICY is set
// to policy, or removed when it is null, so the caller's environment cannot change the outcome.
ChildResult orvik_exe(std::vector<std::string> args, const char* policy = nullptr) {
  args.insert(args.begin(), ORVIK_EXE);
  ChildOptions options;
  options.env = {
      {"NVIDIA_API_KEY", std::nullopt},
      {"ANTHROPIC_API_KEY", std::nullopt},
      {"ORVIK_FOCUS_POLICY", policy ? std::optional<std::string>(policy) : std::nullopt}};
  return run_child(args, options);
}

// A success: status 0, stdout exactly the acknowledgement line, and nothing on stderr but the
// warning.
void expect_ok(const ChildResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true}\n");
  EXPECT_EQ(r.err, kNoKeyLine);
}

// A failure: status 1, nothing on stdout, and stderr holding the warning followed by "orvik: " and
// the message.
void expect_failure(const ChildResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(kNoKeyLine) + "orvik: " + message + "\n");
}

class UiaServerCli : public testing::Test {
 protected:
  // Skips unless ORVIK_TEST_UIA_SERVER is set; otherwise starts the test window under title_,
  // which a subclass may change in its constructor before SetUp runs.
  void SetUp() override {
    if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr)
      GTEST_SKIP() << "needs the test UIA server";
    window_ = TestWindowProcess::start(title_);
    ASSERT_TRUE(window_);
  }
  std::wstring title_ = L"Orvik Test Window";
  std::unique_ptr<TestWindowProcess> window_;
};

// Click and type reach the window through the element patterns without any focus policy. A
// disabled button gives the not-interactable error, and a 100 ms timeout keeps the search for a
// missing name short.
TEST_F(UiaServerCli, ClicksAndTypesByNameThroughPatterns) {
  expect_ok(orvik_exe({"click", "--name", "OK"}));
  EXPECT_TRUE(window_->wait_for_line("click ok"));
  expect_ok(orvik_exe({"type", "--role", "edit", "--text", "h\xc3\xa9llo \xf0\x9f\x98\x80"}));
  EXPECT_TRUE(window_->wait_for_line("edit-change text=h\xc3\xa9llo \xf0\x9f\x98\x80"));

  EnableWindow(window_->cancel, FALSE);
  expect_failure(orvik_exe({"click", "--name", "Cancel"}),
                 "Element not interactable: Cancel - element is disabled");
  expect_failure(orvik_exe({"--timeout-ms", "100", "click", "--name", "No Such Button"}),
                 "Element not found: name=No Such Button");
}

// Without a policy, press, key and click-at fail with the no-background-path error naming the
// refused primitive, and the window logs no keydown within 300 ms nor a button press. Under
// "foreground", or its short form "fg", the same input arrives.
TEST_F(UiaServerCli, SynthesisedInputArrivesOnlyUnderAPermittingPolicy) {
  SetForegroundWindow(window_->main);
  SetFocus(window_->edit);
  const std::string refused = "Core error: " + CoreError::no_background_path("press_key").message();
  expect_failure(orvik_exe({"press", "a"}), refused);
  expect_failure(orvik_exe({"key", "shift+c"}),
                 "Core error: " + CoreError::no_background_path("key_down").message());
  expect_failure(orvik_exe({"click-at", "1", "1"}),
                 "Core error: " + CoreError::no_background_path("click").message());
  EXPECT_EQ(window_->wait_for_prefix("keydown", 300), "");
  EXPECT_EQ(window_->wait_for_prefix("lbuttondown", 1), "");

  expect_ok(orvik_exe({"press", "a"}, "foreground"));
  EXPECT_TRUE(window_->wait_for_line("keydown vk=0x41"));
  expect_ok(orvik_exe({"hotkey", "--mods", "shift", "--key", "b"}, "foreground"));
  EXPECT_TRUE(window_->wait_for_line("char U+0042"));
  expect_ok(orvik_exe({"key", "shift+c"}, "fg"));
  EXPECT_TRUE(window_->wait_for_line("char U+0043"));
  RECT ok{};
  GetWindowRect(window_->ok, &ok);
  // The click goes to the centre of the OK button's rectangle: left 10 and right 90 give x = 50.
  expect_ok(orvik_exe({"click-at", std::to_string((ok.left + ok.right) / 2),
                       std::to_string((ok.top + ok.bottom) / 2)},
                      "foreground"));
  EXPECT_TRUE(window_->wait_for_line("click ok"));
}

// Sets a non-ASCII title in the constructor, so the inherited SetUp starts the window under it.
class UiaServerCliNamed : public UiaServerCli {
 protected:
  UiaServerCliNamed() { title_ = L"Fen\u00eatre d\u2019essai \u2713"; }
};

TEST_F(UiaServerCliNamed, WindowsListFocusAndState) {
  // The UTF-8 encoding of title_, as it must appear in the JSON output.
  const std::string title =
      "Fen\xc3\xaatre d\xe2\x80\x99"
      "essai \xe2\x9c\x93";
  const ChildResult list = orvik_exe({"list-windows"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("    \"name\": \"" + title + "\",\n"), std::string::npos) << list.out;
  const nlohmann::json parsed = nlohmann::json::parse(list.out);
  bool found = false;
  for (const auto& w : parsed) {
    if (w["name"] == title) found = true;
  }
  EXPECT_TRUE(found);
  // window without --op defaults to listing, so its output must equal list-windows byte for byte.
  EXPECT_EQ(orvik_exe({"window"}).out, list.out);

  // Names match case-insensitively by substring ("essai" and "ESSAI"). Focusing needs a permitting
  // policy, changing window state does not; "Restore" is accepted in any case, but "max" is not a
  // state.
  expect_failure(orvik_exe({"focus-window", "essai"}),
                 "Core error: " + CoreError::no_background_path("focus_window").message());
  expect_ok(orvik_exe({"focus-window", "ESSAI"}, "foreground"));
  EXPECT_EQ(GetForegroundWindow(), window_->main);

  expect_ok(orvik_exe({"window-state", "essai", "minimize"}));
  EXPECT_TRUE(window_->wait_for_line("size state=minimized"));
  expect_ok(orvik_exe({"window", "--op", "state", "--name", "essai", "--state", "Restore"}));
  EXPECT_TRUE(window_->wait_for_line("size state=normal"));
  expect_failure(orvik_exe({"window-state", "essai", "max"}),
                 "Core error: " + CoreError::win32(0, "invalid window state").message());
}

TEST_F(UiaServerCli, ClipboardRoundTripsNonAsciiText) {
  // get-clipboard prints the text as a JSON string, so the newline and the quotes come back
  // escaped.
  expect_ok(orvik_exe({"set-clipboard", "h\xc3\xa9llo\nw\xc3\xb6rld \xe2\x9c\x93 \"q\""}));
  const ChildResult got = orvik_exe({"get-clipboard"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "\"h\xc3\xa9llo\\nw\xc3\xb6rld \xe2\x9c\x93 \\\"q\\\"\"\n");
}

// launch takes one command line with its own quoting. The pid is cut from "{\"pid\":N}\n":
// substr(7, size - 9) drops the 7-byte prefix and the 2-byte tail, so size 11 gives the two digits
// of 42. The log is polled 100 times at 50 ms, about 5 s, for "ready".
TEST_F(UiaServerCli, LaunchStartsAProgramAndPrintsItsPid) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / "orvik-launch-test.log";
  std::filesystem::remove(log);
  const ChildResult r = orvik_exe(
      {"launch", "\"" ORVIK_TEST_WINDOW_EXE "\" --title Launched --log \"" + log.string() + "\""});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with("{\"pid\":") && r.out.ends_with("}\n")) << r.out;
  const std::string pid = r.out.substr(7, r.out.size() - 9);
  std::string text;
  for (int i = 0; i < 100 && text.find("ready") == std::string::npos; ++i) {
    Sleep(50);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  EXPECT_NE(text.find(" pid=" + pid + "\n"), std::string::npos) << text;
  expect_ok(orvik_exe({"window-state", "Launched", "close"}));
}

// describe prints an array of records with alphabetically ordered keys and rectangles equal to
// GetWindowRect. An unknown window fails, and --since-seq 0 gives an empty change set with seq 0.
TEST_F(UiaServerCli, DescribesAWindowsElements) {
  const ChildResult r = orvik_exe({"describe", "--window", "orvik test window"});
  ASSERT_EQ(r.status, 0) << r.err;
  RECT ok{}, cancel{};
  GetWindowRect(window_->ok, &ok);
  GetWindowRect(window_->cancel, &cancel);
  const auto record = [](const char* name, const RECT& rc, bool last) {
    return std::string("  {\n    \"bottom\": ") + std::to_string(rc.bottom) +
           ",\n    \"left\": " + std::to_string(rc.left) + ",\n    \"name\": \"" + name +
           "\",\n    \"right\": " + std::to_string(rc.right) +
           ",\n    \"role\": \"button\",\n    \"top\": " + std::to_string(rc.top) + "\n  }" +
           (last ? "\n" : ",\n");
  };
  EXPECT_EQ(r.out, "[\n" + record("OK", ok, false) + record("Cancel", cancel, true) + "]\n");
  expect_failure(orvik_exe({"describe", "--window", "Nowhere Window"}),
                 "Core error: Process not found: Nowhere Window");
  EXPECT_EQ(orvik_exe({"describe", "--since-seq", "0"}).out,
            "{\n  \"seq\": 0,\n  \"added\": [],\n  \"removed\": [],\n  \"updated\": []\n}\n");
}

TEST_F(UiaServerCli, SnapshotOfTheForegroundWindowAndScreenshotFailure) {
  SetForegroundWindow(window_->main);
  RECT rc{};
  GetWindowRect(window_->main, &rc);
  const ChildResult r = orvik_exe({"snapshot"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string head = "{\"jpeg_base64\":\"";
  // The 15-byte marker is skipped below by tail + 15. Base64 length is 4 * ((size + 2) / 3): size
  // 10 gives 16.
  const size_t tail = r.out.find("\",\"size_bytes\":");
  ASSERT_TRUE(r.out.starts_with(head) && tail != std::string::npos) << r.out;
  const std::string b64 = r.out.substr(head.size(), tail - head.size());
  const size_t size = std::stoul(r.out.substr(tail + 15));
  EXPECT_EQ(b64.size(), 4 * ((size + 2) / 3));
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");

  // With --out the snapshot is written as JPEG whatever the extension, sized like the window.
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "orvik-snap.png";
  const ChildResult file = orvik_exe({"snapshot", "--out", out.string()});
  ASSERT_EQ(file.status, 0) << file.err;
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 0xFF);  // JPEG whatever the extension
  EXPECT_EQ(bytes[1], 0xD8);
  const Decoded image = decode_image(bytes);
  EXPECT_EQ(image.width, rc.right - rc.left);
  EXPECT_EQ(image.height, rc.bottom - rc.top);

  // screenshot fails here with a core error, writes nothing to stdout and creates no file.
  const ChildResult shot = orvik_exe({"screenshot", "--out", "never.png"});
  EXPECT_EQ(shot.status, 1);
  EXPECT_EQ(shot.out, "");
  EXPECT_TRUE(shot.err.starts_with(std::string(kNoKeyLine) + "orvik: Core error: ")) << shot.err;
  EXPECT_FALSE(std::filesystem::exists("never.png"));
}

}  // namespace
}  // namespace orvik::test
