#pragma once
// The application object: its title, its message loop and its standard
// error report. There is one thread; every handler runs inside Run() or
// inside ProcessMessages() called from a handler.

#include <functional>
#include <string>

#include "platform/win32/sdk.h"

namespace veltrane {

class TApplication {
 public:
  // Shown on the error reports' caption and on the taskbar button.
  std::string Title = "Veltrane";
  // The window whose dialog keys (Tab, Shift+Tab) are handled in the loop.
  HWND MainWindow = nullptr;

  // The application's own window: never seen itself, it owns the main
  // window and carries the title on the taskbar, where the main window's
  // caption would otherwise stand. Made on first use, shown with the main
  // window; minimising and restoring it hides and shows what it owns.
  HWND Handle();
  void DestroyHandle();

  // Shows `text` as the standard error report: a message box with the
  // error icon, captioned with the title. Tests replace it to capture the
  // report instead of blocking on a box.
  std::function<void(const std::string& text)> ShowError;

  TApplication();

  // Readies the object for a (new) message loop: no quit request noted.
  void Initialize() { terminated_ = false; }

  // Runs the message loop until a quit request has been met, here or in
  // ProcessMessages; a request met inside a handler ends the loop only
  // after that handler has returned.
  void Run();
  // Handles every message waiting in the thread's queue, then returns. A
  // quit request is only noted (Terminated()).
  void ProcessMessages();
  // Reports the exception being handled; call only inside a catch block.
  void HandleException();

  bool Terminated() const { return terminated_; }
  void Terminate();

 private:
  void Dispatch(MSG& msg);
  static LRESULT CALLBACK HandleProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  bool terminated_ = false;
  HWND handle_ = nullptr;
};

// The text of the exception being handled; call only inside a catch block.
std::string CurrentExceptionText();

extern TApplication Application;

}  // namespace veltrane
