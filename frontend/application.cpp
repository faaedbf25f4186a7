#include "frontend/application.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace veltrane {

TApplication Application;

namespace {
constexpr const char* kHandleClass = "TApplication";
constexpr UINT kActivateMain = WM_APP + 1;
}  // namespace

TApplication::TApplication() {
  ShowError = [this](const std::string& text) {
    // Owned by the main window while it lives, so the report stays on top
    // of it; a window on its way out cannot own a box any more.
    HWND owner = MainWindow != nullptr && IsWindowVisible(MainWindow) ? MainWindow : nullptr;
    MessageBoxA(owner, text.c_str(), Title.c_str(), MB_OK | MB_ICONERROR);
  };
}

void TApplication::Dispatch(MSG& msg) {
  // Escape has no role in the window, but a multi-line edit box driven by
  // the dialog keys answers it by closing its parent.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && MainWindow != nullptr &&
      IsChild(MainWindow, msg.hwnd)) {
    return;
  }
  // Tab and Shift+Tab go to the window itself, from every control: the
  // dialog keys would leave them to a box that wants every key (the log),
  // and under Wine select the whole text of the box they go to, the log's
  // too, which the next key would then replace.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && MainWindow != nullptr &&
      IsChild(MainWindow, msg.hwnd)) {
    SendMessageA(MainWindow, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
    return;
  }
  if (MainWindow != nullptr && IsDialogMessageA(MainWindow, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void TApplication::Run() {
  MSG msg;
  while (!terminated_) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      terminated_ = true;
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    Dispatch(msg);
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

void TApplication::HandleException() {
  const std::string text = CurrentExceptionText();
  if (ShowError) ShowError(text);
}

HWND TApplication::Handle() {
  if (handle_ != nullptr && IsWindow(handle_)) return handle_;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(instance, kHandleClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HandleProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MAINICON");
    wc.lpszClassName = kHandleClass;
    RegisterClassExA(&wc);
  }
  // No size and in the middle of the screen: a button on the taskbar,
  // nothing on the screen.
  handle_ = CreateWindowExA(0, kHandleClass, Title.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, instance, nullptr);
  return handle_;
}

void TApplication::DestroyHandle() {
  if (handle_ != nullptr && IsWindow(handle_)) DestroyWindow(handle_);
  handle_ = nullptr;
}

LRESULT CALLBACK TApplication::HandleProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND main = Application.MainWindow;
  switch (message) {
    case WM_SYSCOMMAND:
      // The taskbar button's commands: minimised, the owner hides the main
      // window; restored, shows it again and gives it the keys.
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          if (main != nullptr) ShowWindow(main, SW_HIDE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          if (main != nullptr) {
            ShowWindow(main, SW_SHOW);
            SetActiveWindow(main);
          }
          return 0;
        case SC_CLOSE:
          if (main != nullptr) PostMessageA(main, WM_CLOSE, 0, 0);
          return 0;
        default:
          break;
      }
      break;
    case WM_SIZE:
      // Restored by the shell without a command (the taskbar may show a
      // window itself): what minimising hid comes back all the same.
      if (wparam == SIZE_RESTORED && main != nullptr && !IsWindowVisible(main)) {
        ShowWindow(main, SW_SHOW);
        PostMessageA(hwnd, kActivateMain, 0, 0);
      }
      break;
    case WM_SETFOCUS:
      // Activated from the taskbar: the keys belong to the main window.
      // Posted, since activating it now would answer inside activation.
      PostMessageA(hwnd, kActivateMain, 0, 0);
      return 0;
    case kActivateMain:
      if (main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main)) SetActiveWindow(main);
      return 0;
    case WM_CLOSE:
      if (main != nullptr) PostMessageA(main, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace veltrane
