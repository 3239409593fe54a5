// The COM backend end to end: the tests named UiaServer* run against the windows of
// test_window.exe through the test UI Automation server (tests/wine/run-with-uia-server.sh);
// elsewhere they are skipped, because Wine's own client cannot search below a window.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "core/uia/actions.hpp"
#include "core/uia/event_bus.hpp"
#include "core/uia/tree.hpp"
#include "core/win32/handles.hpp"
#include "tests/support/test_window_process.hpp"

namespace orvik::uia {
namespace {

// Screen coordinates, in the same left, top, right and bottom form that the elements report.
Rect window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// Runs on a thread of its own so that the apartment changes leave the test runner's thread alone.
// Both MTA guards end with the inner block, so the thread has left the MTA before it joins a
// single-threaded apartment.
TEST(ComGuardWin32, JoinsTheMtaTwiceButNotASingleThreadedApartment) {
  std::thread([] {
    {
      CoreResult<ComGuard> first = ComGuard::init_mta();
      CoreResult<ComGuard> again = ComGuard::init_mta();  // already joined: still a success
      EXPECT_TRUE(first.ok() && again.ok());
    }
    // With the thread now in a single-threaded apartment, joining the MTA must fail with the
    // status checked below.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CoreResult<ComGuard> refused = ComGuard::init_mta();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::ComInit);
    EXPECT_TRUE(refused.error().message().starts_with(
        "COM initialization failed: CoInitializeEx(MTA) failed: Error { code: "
        "HRESULT(0x80010106), message: \""))
        << refused.error().message();

    // A description left in the thread's error information is used, trailing white space off.
    win32::ComPtr<ICreateErrorInfo> create;
    // Sets an error object on the thread by hand. The expected message shows that init_mta's
    // message takes this description, with the trailing CR, LF and space trimmed off.
    ASSERT_EQ(CreateErrorInfo(create.GetAddressOf()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(L"Thread mode clash.\r\n "));
    win32::ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(&info), S_OK);
    SetErrorInfo(0, info.Get());
    CoreResult<ComGuard> described = ComGuard::init_mta();
    ASSERT_FALSE(described.ok());
    EXPECT_TRUE(described.error().message().ends_with(
        "HRESULT(0x80010106), message: \"Thread mode clash.\" }"))
        << described.error().message();
    // Balances the single-threaded CoInitializeEx made above.
    CoUninitialize();
  }).join();
}

// Starting a window in another process must advance the bus generation within the 5000 passed to
// wait_for_change.
TEST(EventBusWin32, WinEventsFromAnotherProcessAdvanceTheGeneration) {
  EventBus& bus = event_bus();
  const uint64_t before = bus.generation();
  auto window = test::TestWindowProcess::start(L"Event Bus Window");
  ASSERT_TRUE(window);
  EXPECT_TRUE(bus.wait_for_change(before, 5000).has_value());
}

class UiaServer : public testing::Test {
 protected:
  void SetUp() override {
    // Only the presence of ORVIK_TEST_UIA_SERVER is checked; its value is never read.
    if (std::getenv("ORVIK_TEST_UIA_SERVER") == nullptr)
      GTEST_SKIP() << "needs the test UIA server";
    // The guard is placed before the automation object is created.
    guard_.emplace(std::move(ComGuard::init_mta()).value());
    CoreResult<std::unique_ptr<Automation>> created = create_automation();
    ASSERT_TRUE(created.ok()) << created.error().message();
    automation_ = std::move(*created);
    window_ = test::TestWindowProcess::start();
    ASSERT_TRUE(window_);
  }

  // Releases the automation object explicitly while guard_ still holds the apartment. Member
  // destruction order would also do this, since guard_ is declared first.
  void TearDown() override { automation_.reset(); }

  // A failed search is recorded as a test failure and gives null. A successful search with no
  // match also gives null, so callers assert on the pointer.
  ElementPtr find_name(std::string_view name) {
    CoreResult<ElementPtr> found = find_by_name(*automation_, name);
    EXPECT_TRUE(found.ok()) << found.error().message();
    return found.ok() ? std::move(*found) : nullptr;
  }

  std::optional<ComGuard> guard_;  // outlives the automation object
  std::unique_ptr<Automation> automation_;
  std::unique_ptr<test::TestWindowProcess> window_;
};

TEST_F(UiaServer, FindsElementsByNameAndRoleWithTheirProperties) {
  ElementPtr ok = find_name("ok");  // case-insensitive: the "OK" button
  ASSERT_TRUE(ok);
  EXPECT_EQ(element_name(*ok), "OK");
  EXPECT_EQ(role_name(element_control_type(*ok)), "button");
  EXPECT_EQ(element_rect(*ok), window_rect(window_->ok));
  EXPECT_TRUE(element_is_enabled(*ok));
  // Disables Cancel through Win32 alone. The lookup that follows must see the change through UI
  // Automation.
  EnableWindow(window_->cancel, FALSE);
  ElementPtr cancel = find_name("CANCEL");
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(element_is_enabled(*cancel));

  CoreResult<ElementPtr> edit = find_by_role(*automation_, "edit");
  ASSERT_TRUE(edit.ok() && *edit);
  EXPECT_EQ(element_rect(**edit), window_rect(window_->edit));
  CoreResult<ElementPtr> in_window = find_by_name_in_window(
      *automation_, reinterpret_cast<uintptr_t>(window_->main), "orvik test");
  ASSERT_TRUE(in_window.ok() && *in_window);
  EXPECT_EQ(role_name(element_control_type(**in_window)), "window");  // the window itself
  // A search that finds nothing is a success holding a null element, not an error.
  CoreResult<ElementPtr> absent = find_by_name(*automation_, "no such element");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(*absent);

  // The centre of the OK button's screen rectangle must hit the button itself.
  ElementPtr at_point = element_from_point(*automation_, window_rect(window_->ok).center());
  ASSERT_TRUE(at_point);
  EXPECT_EQ(element_name(*at_point), "OK");

  // Cancel is still disabled from the step above, so its record carries false.
  CoreResult<std::vector<ElementRecord>> records =
      describe_window(*automation_, "ORVIK TEST WINDOW");
  ASSERT_TRUE(records.ok()) << records.error().message();
  const std::vector<ElementRecord> expected{
      // the edit is empty, so unnamed and left out
      {"OK", "button", window_rect(window_->ok), true},
      {"Cancel", "button", window_rect(window_->cancel), false}};
  EXPECT_EQ(*records, expected);
}

TEST_F(UiaServer, InvokesAButtonAndSetsAnEditsValueThroughPatterns) {
  ElementPtr ok = find_name("OK");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(invoke_element_or_click(*ok).ok());
  EXPECT_TRUE(window_->wait_for_line("click ok"));

  CoreResult<ElementPtr> edit = find_by_role(*automation_, "edit");
  ASSERT_TRUE(edit.ok() && *edit);
  // The text holds multi-byte UTF-8 sequences, one of them four bytes long. The logged line must
  // match byte for byte after the round trip through UTF-16.
  CoreResult<void> set = set_element_text_or_type(**edit, "h\xc3\xa9llo \xf0\x9f\x98\x80");
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_TRUE(window_->wait_for_line("edit-change text=h\xc3\xa9llo \xf0\x9f\x98\x80"));
}

// The main window element is invoked through the fallback path, as the test's name says.
TEST_F(UiaServer, WithoutAPatternTheFallbackClicksOnlyWhenThePolicyPermits) {
  CoreResult<ElementPtr> main =
      automation_->element_from_handle(reinterpret_cast<uintptr_t>(window_->main));
  ASSERT_TRUE(main.ok());
  // The sender's two checks and the fallback's own check all return false. The click is therefore
  // refused with no_background_path("click").
  input::InputSender refusing(input::system_input_backend(),
                              {[] { return false; }, [] { return false; }});
  FallbackInput forbidden{refusing, [] { return false; }};
  CoreResult<void> refused = invoke_element(**main, true, forbidden);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreError::no_background_path("click"));

  // With the window brought to the front and the checks permitting, the fallback clicks, and the
  // window logs a left button press.
  SetForegroundWindow(window_->main);
  input::InputSender sender(input::system_input_backend(),
                            {[] { return false; }, [] { return true; }});
  FallbackInput permitted{sender, [] { return true; }};
  ASSERT_TRUE(invoke_element(**main, true, permitted).ok());
  EXPECT_FALSE(window_->wait_for_prefix("lbuttondown ").empty());
}

}  // namespace
}  // namespace orvik::uia
