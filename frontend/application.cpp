#include "frontend/application.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace veltrane {

TApplication Application;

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

void TApplication::HandleException() {
  std::string text;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    text = "Out of memory";
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown error";
  }
  if (ShowError) ShowError(text);
}

}  // namespace veltrane
