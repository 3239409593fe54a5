// Captures and text recognition against the real system (run under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/capture/capture.hpp"
#include "core/capture/screen.hpp"
#include "core/ocr/ocr.hpp"
#include "core/win32/handles.hpp"

namespace orvik::capture {
namespace {

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// The test window, closed when the test ends.
class TestWindow {
 public:
  TestWindow() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    log_ = std::wstring(temp) + L"orvik-capture-window-" + std::to_wstring(GetCurrentProcessId()) +
           L".log";
    DeleteFileW(log_.c_str());
    std::wstring command = L"\"" + beside_this_program(L"test_window.exe") +
                           L"\" --x 150 --y 120 --w 420 --h 300 --log \"" + log_ + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
      process_.reset(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  ~TestWindow() {
    if (process_) TerminateProcess(process_.get(), 0);
    DeleteFileW(log_.c_str());
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // The window from its "ready hwnd=0x..." line, or null after 10 s.
  HWND wait_ready() const {
    for (int i = 0; i < 500 && process_; ++i) {
      if (FILE* in = _wfopen(log_.c_str(), L"rb")) {
        char line[512];
        unsigned long long hwnd = 0;
        while (std::fgets(line, sizeof line, in) != nullptr) {
          if (std::sscanf(line, "ready hwnd=%llx", &hwnd) == 1) break;
        }
        std::fclose(in);
        if (hwnd != 0) return reinterpret_cast<HWND>(static_cast<UINT_PTR>(hwnd));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

 private:
  std::wstring log_;
  win32::UniqueHandle process_;
};

TEST(Win32Capture, RegionCaptureReadsTheWindowsKnownColour) {
  TestWindow window;
  const HWND hwnd = window.wait_ready();
  ASSERT_NE(hwnd, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  POINT corner{client.right, client.bottom};
  ClientToScreen(hwnd, &corner);
  // Below the buttons, away from every control.
  const Rect area{corner.x - 60, corner.y - 40, corner.x - 10, corner.y - 10};
  bool matched = false;
  for (int attempt = 0; attempt < 100 && !matched; ++attempt) {
    CoreResult<Frame> frame = capture_region(area);
    ASSERT_TRUE(frame) << frame.error().debug();
    ASSERT_EQ(frame->width, 50u);
    ASSERT_EQ(frame->height, 30u);
    matched = true;
    for (size_t i = 0; i < frame->rgba.size(); i += 4) {
      if (frame->rgba[i] != 0x20 || frame->rgba[i + 1] != 0x60 || frame->rgba[i + 2] != 0xA0 ||
          frame->rgba[i + 3] != 255) {
        matched = false;
      }
    }
    if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // not painted yet
  }
  EXPECT_TRUE(matched);

  // Encoded through the region path (GDI, no lock) as JPEG and PNG.
  CoreResult<Bytes> jpeg = capture_encoded({area, 20, 80});
  ASSERT_TRUE(jpeg) << jpeg.error().debug();
  EXPECT_EQ(jpeg->at(0), 0xFF);
  EXPECT_EQ(jpeg->at(1), 0xD8);
}

TEST(Win32Capture, WholeScreenFailsWhereDesktopDuplicationIsMissing) {
  // Wine implements D3D11 but not IDXGIOutput1::DuplicateOutput.
  CoreResult<Frame> frame = capture_frame();
  if (frame) GTEST_SKIP() << "desktop duplication works here";
  EXPECT_EQ(frame.error().kind(), CoreError::Kind::Win32);
  EXPECT_EQ(frame.error().context(), "DuplicateOutput") << frame.error().debug();
  EXPECT_EQ(frame.error().code(), 0x80004001u);  // E_NOTIMPL
  CoreResult<Bytes> png = capture_screen_png();
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), frame.error());
  // The duplication state stays built; GDI regions are unaffected.
  EXPECT_TRUE(process_screen().state.has_value());
  EXPECT_TRUE(capture_region(Rect{0, 0, 16, 16}));
}

TEST(Win32Ocr, MissingRecogniserIsAnErrorNotACrash) {
  // A region reaching left of the primary monitor goes through GDI, so recognition is reached
  // even without desktop duplication.
  CoreResult<std::optional<Point>> hit = ocr::ocr_find_text("OK", Rect{-10, 0, 200, 100});
  if (hit) GTEST_SKIP() << "text recognition works here";
  EXPECT_EQ(hit.error().kind(), CoreError::Kind::Win32);
  const std::string_view context = hit.error().context();
  EXPECT_TRUE(context == "Buffer::Create" || context == "CreateCopyFromBuffer" ||
              context == "OcrEngine::TryCreate")
      << hit.error().debug();
  EXPECT_NE(hit.error().code(), 0u) << hit.error().debug();
  std::printf("text recognition under this system: %s\n", hit.error().message().c_str());
}

}  // namespace
}  // namespace orvik::capture
