// A small Win32 program for the Windows end-to-end tests: one top-level window with an edit
// control and two buttons that logs the messages it receives, so tests can check that input,
// clicks, focus and window operations arrived.
//   test_window.exe --log FILE [--title TEXT] [--text TEXT] [--x N --y N --w N --h N]
//   (--text: the edit's initial text, which is also its UI Automation name)
//   test_window.exe --stop-event set|reset   (another process raising or ending an emergency
//                                             stop; exits 0 when the event could be changed)
// Log lines (UTF-8, one per event, flushed at once):
//   ready hwnd=0x.. edit=0x.. ok=0x.. cancel=0x.. pid=N
//   char U+XXXX | keydown vk=0xNN | keyup vk=0xNN      (received by the edit control)
//   click ok | click cancel                              (button notifications)
//   lbuttondown x=N y=N | rbuttondown x=N y=N | lbuttondblclk x=N y=N   (main window client area)
//   edit-change text=...                                 (the edit's text after each change)
//   size state=normal|minimized|maximized | activate | close
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/text/unicode.hpp"

namespace {

FILE* g_log = nullptr;
HWND g_edit = nullptr;
WNDPROC g_edit_proc = nullptr;
constexpr int kOkId = 1, kCancelId = 2, kEditId = 3;

void log_line(const std::string& line) {
  if (g_log == nullptr) return;
  std::fputs((line + "\n").c_str(), g_log);
  std::fflush(g_log);
}

std::string hex(UINT_PTR v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string window_text(HWND h) {
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  const int n =
      GetWindowTextW(h, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return orvik::text::utf16_to_utf8(text);
}

LRESULT CALLBACK edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  char buf[48];
  switch (msg) {
    case WM_CHAR:
      std::snprintf(buf, sizeof buf, "char U+%04X", static_cast<unsigned>(wp));
      log_line(buf);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: log_line("keydown vk=" + hex(wp)); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: log_line("keyup vk=" + hex(wp)); break;
    default: break;
  }
  return CallWindowProcW(g_edit_proc, h, msg, wp, lp);
}

std::string point(LPARAM lp) {
  return "x=" + std::to_string(static_cast<short>(LOWORD(lp))) +
         " y=" + std::to_string(static_cast<short>(HIWORD(lp)));
}

LRESULT CALLBACK main_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kOkId && HIWORD(wp) == BN_CLICKED) log_line("click ok");
      if (LOWORD(wp) == kCancelId && HIWORD(wp) == BN_CLICKED) log_line("click cancel");
      if (LOWORD(wp) == kEditId && HIWORD(wp) == EN_CHANGE)
        log_line("edit-change text=" + window_text(g_edit));
      return 0;
    case WM_LBUTTONDOWN: log_line("lbuttondown " + point(lp)); return 0;
    case WM_RBUTTONDOWN: log_line("rbuttondown " + point(lp)); return 0;
    case WM_LBUTTONDBLCLK: log_line("lbuttondblclk " + point(lp)); return 0;
    case WM_SIZE:
      log_line(std::string("size state=") + (wp == SIZE_MINIMIZED   ? "minimized"
                                             : wp == SIZE_MAXIMIZED ? "maximized"
                                                                    : "normal"));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) log_line("activate");
      return 0;
    case WM_CLOSE:
      log_line("close");
      DestroyWindow(h);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--stop-event") {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\orvik-emergency-stop-event");
    if (event == nullptr) return 2;
    const BOOL done = std::wstring(argv[2]) == L"set" ? SetEvent(event) : ResetEvent(event);
    CloseHandle(event);
    return done ? 0 : 1;
  }
  std::wstring title = L"Orvik Test Window";
  std::wstring log_path;
  std::wstring edit_text;
  int x = 100, y = 100, w = 480, hgt = 320;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring key = argv[i];
    const std::wstring value = argv[i + 1];
    if (key == L"--log") log_path = value;
    if (key == L"--title") title = value;
    if (key == L"--text") edit_text = value;
    if (key == L"--x") x = _wtoi(value.c_str());
    if (key == L"--y") y = _wtoi(value.c_str());
    if (key == L"--w") w = _wtoi(value.c_str());
    if (key == L"--h") hgt = _wtoi(value.c_str());
  }
  if (!log_path.empty()) g_log = _wfopen(log_path.c_str(), L"ab");
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = CreateSolidBrush(RGB(0x20, 0x60, 0xA0));  // a known colour for captures
  wc.lpszClassName = L"OrvikTestWindow";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, hgt,
                              nullptr, nullptr, instance, nullptr);
  g_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", edit_text.c_str(),
                           WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 300, 28, main,
                           reinterpret_cast<HMENU>(kEditId), instance, nullptr);
  HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 50, 100,
                            30, main, reinterpret_cast<HMENU>(kOkId), instance, nullptr);
  HWND cancel =
      CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 120, 50, 100,
                      30, main, reinterpret_cast<HMENU>(kCancelId), instance, nullptr);
  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc)));
  ShowWindow(main, SW_SHOWNORMAL);
  UpdateWindow(main);
  SetFocus(g_edit);
  log_line("ready hwnd=" + hex(reinterpret_cast<UINT_PTR>(main)) + " edit=" +
           hex(reinterpret_cast<UINT_PTR>(g_edit)) + " ok=" + hex(reinterpret_cast<UINT_PTR>(ok)) +
           " cancel=" + hex(reinterpret_cast<UINT_PTR>(cancel)) +
           " pid=" + std::to_string(GetCurrentProcessId()));

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_log) std::fclose(g_log);
  return 0;
}
