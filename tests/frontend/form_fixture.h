#pragma once
// The main window made in process for a test, hidden unless the test asks,
// with the errors it reports and the folder chooser's answers kept.

#include "platform/win32/sdk.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/application.h"
#include "frontend/control_ids.h"
#include "frontend/main_form.h"
#include "platform/platform.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane::testing {

inline std::string WindowText(HWND window) {
  char buffer[70000];
  const int length = GetWindowTextA(window, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

inline std::string StatusText(HWND bar) {
  char buffer[1024] = {};
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

class FormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    static const bool controls_ready = [] {
      INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
      return InitCommonControlsEx(&controls) != FALSE;
    }();
    ASSERT_TRUE(controls_ready);
    Application.Initialize();
    Application.ShowError = [this](const std::string& text) { reports.push_back(text); };
    ini = root + "vtn.INI";
  }

  void TearDown() override {
    form.reset();
    Application.MainWindow = nullptr;
    TempDirTest::TearDown();
  }

  // Hidden unless a test needs focus: without a window manager Wine waits
  // two seconds for one on hiding a mapped window, at every destruction.
  TForm1& Open(int show_command = SW_HIDE) {
    form = std::make_unique<TForm1>(SystemPlatform(), ini);
    form->ChooseFolder = [this](const std::wstring& prompt, const std::string& initial) {
      prompts.push_back(prompt);
      initials.push_back(initial);
      return chosen;
    };
    form->Create(show_command);
    return *form;
  }

  HWND Ctl(int id) const { return form->Control(id); }
  // What the log has yet to take after a run goes in a message at a time:
  // handled here until nothing waits, and not one message more.
  void DrainLog() {
    const ULONGLONG deadline = GetTickCount64() + 20000;
    MSG msg;
    while (form->LogLinesWaiting() > 0 && GetTickCount64() < deadline) {
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        Sleep(1);
      }
    }
    ASSERT_EQ(form->LogLinesWaiting(), 0u) << "the log still waits after 20 s";
  }
  void Click(int id) { SendMessageA(Ctl(id), BM_CLICK, 0, 0); }
  std::vector<std::string> Log() const { return SplitLines(WindowText(Ctl(ids::kMemo1))); }

  RECT ClientRectOf(HWND child) const {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, form->Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Sizes the window so that its client area has the design's size.
  void UseDesignClientSize() {
    HWND hwnd = form->Handle();
    RECT outer = {0, 0, 505, 252};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOMOVE);
    RECT client;
    GetClientRect(hwnd, &client);
    ASSERT_EQ(client.right, 505);
    ASSERT_EQ(client.bottom, 252);
  }

  std::string ini;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> reports;
  std::string chosen;
  std::vector<std::wstring> prompts;
  std::vector<std::string> initials;
};

}  // namespace veltrane::testing
